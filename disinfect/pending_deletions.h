// The deletion of an infected file: the processes that run it are ended and
// the file is moved into the quarantine folder at once, or, when the move
// fails, the deletion is kept in the profile ("PendingDeletions") and made at
// the program's next start, but only while the name still holds that file.
#pragma once

#include "host/prompts.h"
#include "platform/files/file_identity.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nivlor {

// More than any user gathers; those beyond wait for a later start.
inline constexpr std::size_t kMaxPendingDeletions = 100;

struct PendingDeletion {
    std::string m_strPath;
    FileIdentity m_file;

    bool operator==(const PendingDeletion&) const = default;
};

// The device and inode as the profile keeps them: "2049 1234567".
std::string FormatFileIdentity(const FileIdentity& file);
// False for anything but two decimal numbers separated by one blank.
bool ParseFileIdentity(std::string_view svText, FileIdentity& file);

bool RecordPendingDeletion(const PendingDeletion& deletion);
bool ForgetPendingDeletion(const std::string& strPath);
// At most kMaxPendingDeletions, in the store's order; entries that do not
// parse are left out.
std::vector<PendingDeletion> ReadPendingDeletions();

enum class DeletionOutcome {
    kMoved,          // moved, every process that ran it ended; reported
    kProcessRunning, // moved, but a process that runs it could not be ended; reported
    kPending,        // not moved, kept for the next start; the message said why
    kNotMoved,       // not moved nor kept; the message said why and named the file
};

// Ends every process that runs the file, moves strPath into the quarantine
// folder and says so in a message box naming the file (for a move that
// failed, why). A failed move is kept for the next start.
DeletionOutcome DeleteInfectedFile(const std::string& strPath, const FileIdentity& file,
                                   IPrompts& prompts);

// At start, in the work folder: each deletion kept whose name still holds its
// file is made, and forgotten once done; one whose name holds another file
// or none is forgotten without a word. A move that fails again is said, and
// kept for the start after.
void CarryOutPendingDeletions(IPrompts& prompts);

} // namespace nivlor
