// The running processes, read from /proc: the stand-in for the tool-help
// process snapshot, OpenProcess and TerminateProcess.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace nivlor {

struct ProcessEntry {
    pid_t m_nProcessId = 0;
    // The kernel's short name of the program (/proc/PID/stat), at most 15 characters.
    std::string m_strName;
    // What /proc/PID/exe names; empty where it cannot be read (kernel
    // threads, other users' processes).
    std::string m_strExeFile;
    // Clock ticks after boot at which the process started: with the id it
    // tells this process from a later one that got the same id.
    unsigned long long m_nStartTime = 0;
};

// Every process in ascending id order. False when /proc cannot be read or its
// listing breaks off; processes that end meanwhile are left out.
bool ListProcesses(std::vector<ProcessEntry>& aProcesses);

// The entry of one process; false when there is no such process.
bool ReadProcessEntry(pid_t nProcessId, ProcessEntry& entry);

// Sends nSignal to the process when it is still the one in entry (same
// start time, name and program file). The check and the signal go through
// one pidfd, so an id taken over by another program in between is never hit.
// Returns 0, or the errno of the failure (ESRCH when the process is gone or
// has been replaced).
int SignalListedProcess(const ProcessEntry& entry, int nSignal);

} // namespace nivlor
