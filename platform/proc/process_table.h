// The running processes, read from /proc: the one walk of their ids, each
// one's stat line and program file, and what tells a process from a later
// one that is given the same id. A signal goes through a pidfd opened after
// that check, so it reaches the process listed or none. The tool-help
// snapshot of the trojan removal, the pppd links and the Process tab's
// CProcessList and CProcessHandle are views over this.
#pragma once

#include "platform/files/file_descriptor.h"
#include "platform/files/file_identity.h"
#include "platform/proc/proc_stat.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nivlor {

// One process as listed. All of it together tells this process from a later
// one given the same id: exec changes the name and program file, a new
// process the start time.
struct ProcessEntry {
    pid_t m_nProcessId = 0;
    // The kernel's short name of the program (/proc/PID/stat), at most 15 characters.
    std::string m_strName;
    // What /proc/PID/exe names; empty where it cannot be read (kernel
    // threads, other users' processes).
    std::string m_strExeFile;
    // Clock ticks after boot at which the process started.
    unsigned long long m_nStartTime = 0;

    bool operator==(const ProcessEntry&) const = default;
};

// The ids of the running processes in ascending order. False when /proc
// cannot be read or its listing breaks off.
bool ListProcessIds(std::vector<pid_t>& anProcessIds);

// The stat line of one process; false when it has gone.
bool ReadProcessStat(pid_t nProcessId, ProcStat& stat);

// What /proc/PID/exe names (" (deleted)" and all); empty, with errno set,
// when it cannot be read: ENOENT for a kernel thread or a process that has
// ended, EACCES or EPERM for one this user may not look into.
std::optional<std::string> ReadProgramFile(pid_t nProcessId);

// A path that opens the process's program file itself (/proc/PID/exe), also
// one moved or deleted since the process started.
std::string ProgramFileLink(pid_t nProcessId);

// The identity of the process's program file, read through /proc/PID/exe, so
// also of a file moved or deleted since the process started. False, with
// errno, when it cannot be read (as ReadProgramFile).
bool ReadProgramFileIdentity(pid_t nProcessId, FileIdentity& identity);

// Every process in ascending id order. False when /proc cannot be read or its
// listing breaks off; processes that end meanwhile are left out.
bool ListProcesses(std::vector<ProcessEntry>& aProcesses);

// The entry of one process; false when there is no such process.
bool ReadProcessEntry(pid_t nProcessId, ProcessEntry& entry);
// The same from its stat line, read already for more than the entry.
ProcessEntry ProcessEntryOf(pid_t nProcessId, const ProcStat& stat);

// A pidfd on a listed process: it names the process itself, not its id, so
// once open no signal through it reaches a later process given the same id.
class CListedProcess {
public:
    // Opens the process when it is still the one in entry. Returns 0, or the
    // errno of the failure: ESRCH when it has gone or been replaced (an entry
    // of id 0 names none), the errno of reading its program file when the
    // entry has one and it can no longer be read.
    int Open(const ProcessEntry& entry);
    // 0, or the errno of the failure (EBADF when none is open).
    int Signal(int nSignal) const;
    // Waits at most nLimit for the process to end; true once it has ended
    // (reaped or not). False when none is open.
    bool WaitForEnd(std::chrono::milliseconds nLimit) const;
    bool IsOpen() const { return m_process.IsOpen(); }
    void Close() { m_process.Reset(-1); }

private:
    CFileDescriptor m_process;
};

// Sends nSignal to the process when it is still the one in entry, through one
// pidfd, so an id taken over by another program in between is never hit.
// Returns 0, or the errno of the failure (as CListedProcess gives it).
int SignalListedProcess(const ProcessEntry& entry, int nSignal);

} // namespace nivlor
