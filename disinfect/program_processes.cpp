/*
 * Finds the processes that run a given program file and ends them. ListRunningPrograms takes a
 * snapshot of processes with the identity of each one's program file, ProcessesOfFile picks those
 * of one file, and EndProcesses kills them and waits. The entries passed along describe the
 * process as it was listed, which is what EndProcesses opens it by.
 */
#include "disinfect/program_processes.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace nivlor {

bool ListRunningPrograms(std::vector<RunningProgram>& aPrograms) {
    aPrograms.clear();
    std::vector<ProcessEntry> aProcesses;
    if (!ListProcesses(aProcesses))
        return false;
    const pid_t nOwnId = getpid();
    for (ProcessEntry& process : aProcesses) {
        RunningProgram program;
        // A process whose program file cannot be identified is skipped and does not fail the
        // listing.
        if (process.m_nProcessId == nOwnId || process.m_strExeFile.empty() ||
            !ReadProgramFileIdentity(process.m_nProcessId, program.m_file))
            continue;
        program.m_process = std::move(process);
        aPrograms.push_back(std::move(program));
    }
    return true;
}

std::vector<ProcessEntry> ProcessesOfFile(const std::vector<RunningProgram>& aPrograms,
                                          const FileIdentity& file) {
    std::vector<ProcessEntry> aProcesses;
    for (const RunningProgram& program : aPrograms)
        if (program.m_file == file)
            aProcesses.push_back(program.m_process);
    return aProcesses;
}

std::vector<ProcessEntry> EndProcesses(const std::vector<ProcessEntry>& aProcesses) {
    std::vector<ProcessEntry> aRunning;
    // Kept in step with aProcesses by index; an element left closed has nothing to wait for.
    std::vector<CListedProcess> aEnding(aProcesses.size());
    for (std::size_t i = 0; i < aProcesses.size(); ++i) {
        const int nOpen = aEnding[i].Open(aProcesses[i]);
        // Gone, or another program now: the process listed has ended.
        if (nOpen == ESRCH)
            continue;
        if (nOpen != 0 || aEnding[i].Signal(SIGKILL) != 0) {
            aRunning.push_back(aProcesses[i]);
            // Already reported as running, so it is closed to keep the second loop from waiting
            // for it and listing it twice.
            aEnding[i].Close();
        }
    }
    // All were signalled first, so they end side by side within the one bound.
    const auto deadline = std::chrono::steady_clock::now() + kProcessEndWait;
    for (std::size_t i = 0; i < aProcesses.size(); ++i) {
        if (!aEnding[i].IsOpen())
            continue;
        // The time left is shared: if the first process takes 1500 of the 2000 ms, the next gets
        // 500. Past the deadline the wait is 0, not negative.
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!aEnding[i].WaitForEnd(std::max(nLeft, std::chrono::milliseconds{0})))
            aRunning.push_back(aProcesses[i]);
    }
    return aRunning;
}

} // namespace nivlor
