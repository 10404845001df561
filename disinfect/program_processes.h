// The running processes of a program file, known by the file's identity, so
// that every copy that runs from it is found: one started under another name
// (a hard link), and one whose file was moved or deleted since it started.
#pragma once

#include "platform/files/file_identity.h"
#include "platform/proc/process_table.h"

#include <chrono>
#include <vector>

namespace nivlor {

// How long the processes just ended may take, all together, to be gone.
inline constexpr std::chrono::milliseconds kProcessEndWait{2000};

struct RunningProgram {
    ProcessEntry m_process;
    FileIdentity m_file; // of its program file
};

// Every process but this program's own whose program file can be looked at,
// in ascending id order. False when the process list cannot be read.
bool ListRunningPrograms(std::vector<RunningProgram>& aPrograms);

// The processes of aPrograms that run the file.
std::vector<ProcessEntry> ProcessesOfFile(const std::vector<RunningProgram>& aPrograms,
                                          const FileIdentity& file);

// Ends every process (SIGKILL, through a pidfd on the process as listed, so a
// later process given its id is never hit) and waits at most kProcessEndWait
// for all to be gone. Gives those that are still running: they could not be
// signalled or did not end in time. One that had ended already counts as ended.
std::vector<ProcessEntry> EndProcesses(const std::vector<ProcessEntry>& aProcesses);

} // namespace nivlor
