// The Back Orifice 2000 check of a start-up command line, which the registry
// monitor runs on every new start-up value: the program it names is matched
// against "BO2K.SIG" and, when the user chooses Disinfect, the processes that
// run it are ended and it is moved into the quarantine folder (or at the
// program's next start, where that fails); its deletion at the next start of
// Windows is written into "wininit.ini" of a Windows directory as well.
#pragma once

#include "host/prompts.h"

#include <string>

namespace nivlor {

inline constexpr const char* kBo2kSignatureFile = "BO2K.SIG";
// What the caller shows after kDeletionScheduled, as the system has always spelled it.
inline constexpr const char* kBo2kRebootNotice =
    "Please reboot your system to compele desinfection.";

// After all but kNotRemoved the caller deletes the start-up value.
enum class Bo2kCheckResult {
    kNotRemoved,        // no infected file, or the user did not choose Disinfect
    kMovedToInfected,   // moved, nothing left to do; a message has said so
    kDeletionScheduled, // something waits for the next start: a process that
                        // runs the file could not be ended, or the move failed
                        // and is kept for the program's next start; a message
                        // has said which, and the caller shows kBo2kRebootNotice
    kDeletionNotScheduled, // the file could not be moved nor the move kept,
                           // which a message naming the file has said
};

// The program of the command line is the text up to the first blank, or,
// for a line that starts with a quote, the text inside the quotes.
std::string Bo2kProgramOf(const std::string& strCommandLine);

Bo2kCheckResult CheckBo2kFile(const std::string& strCommandLine, IPrompts& prompts);

} // namespace nivlor
