// The Back Orifice 2000 check of a start-up command line, which the registry
// monitor runs on every new start-up value: the program it names is matched
// against "BO2K.SIG" and, when the user chooses Disinfect, deleted at the
// next start of Windows through "wininit.ini" in the Windows directory.
#pragma once

#include "host/prompts.h"

#include <string>

namespace nivlor {

inline constexpr const char* kBo2kSignatureFile = "BO2K.SIG";
// What the caller shows after kDeletionScheduled, as the system has always spelled it.
inline constexpr const char* kBo2kRebootNotice =
    "Please reboot your system to compele desinfection.";

enum class Bo2kCheckResult {
    kNotRemoved,           // no infected file, or the user did not choose Disinfect
    kDeletionScheduled,    // the caller shows kBo2kRebootNotice and deletes the value
    kDeletionNotScheduled, // infected, but no line was written, which a message
                           // naming the file has said; the caller deletes the value
};

// The program of the command line is the text up to the first blank, or,
// for a line that starts with a quote, the text inside the quotes.
std::string Bo2kProgramOf(const std::string& strCommandLine);

Bo2kCheckResult CheckBo2kFile(const std::string& strCommandLine, IPrompts& prompts);

} // namespace nivlor
