/*
 * Walks the numbered folders of /proc, builds an entry for a process from its stat line and exe
 * link, and signals or waits for a process through a pidfd. An entry is a record of one moment,
 * and its id may pass to another process later. CListedProcess::Open therefore reads a fresh entry
 * while holding a pidfd and compares the two before keeping the descriptor. Signal and WaitForEnd
 * work on that descriptor and fail until Open has succeeded.
 */
#include "platform/proc/process_table.h"

#include "platform/files/file_start.h"
#include "platform/files/folder_names.h"
#include "platform/files/read_link.h"
#include "platform/proc/pidfd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <utility>

namespace nivlor {

namespace {

// More entries than /proc holds: pid_max is at most 2^22, and a few more files.
constexpr std::size_t kMaxProcesses = std::size_t{1} << 23;
// A stat line is far shorter: 52 numbers and a name of at most 64 bytes.
constexpr std::size_t kMaxStatLength = 4096;

std::string ProcPath(pid_t nProcessId, const char* pszEntry) {
    return "/proc/" + std::to_string(nProcessId) + "/" + pszEntry;
}

// Tells process folders from the other names in /proc. strtol alone would accept leading blanks, a
// sign or leading zeros, so the first character must be 1 to 9, and nothing may follow the digits:
// "42" passes, while "self", "+42" and "042" do not.
bool IsProcessId(const char* pszName, pid_t& nProcessId) {
    char* pszEnd = nullptr;
    const long nValue = std::strtol(pszName, &pszEnd, 10);
    if (*pszName < '1' || *pszName > '9' || *pszEnd != '\0' || nValue <= 0)
        return false;
    nProcessId = static_cast<pid_t>(nValue);
    return true;
}

// As ReadProcessEntry, with nExeErrno the errno of reading the program file,
// 0 when it was read.
ProcessEntry EntryOf(pid_t nProcessId, const ProcStat& stat, int& nExeErrno) {
    ProcessEntry read;
    read.m_nProcessId = nProcessId;
    read.m_strName = stat.m_strName;
    read.m_nStartTime = stat.m_nStartTicks;
    std::optional<std::string> strExeFile = ReadProgramFile(nProcessId);
    // Taken straight after the read, before another call can overwrite errno.
    nExeErrno = strExeFile ? 0 : errno;
    read.m_strExeFile = std::move(strExeFile).value_or("");
    return read;
}

bool ReadEntry(pid_t nProcessId, ProcessEntry& entry, int& nExeErrno) {
    ProcStat stat;
    if (!ReadProcessStat(nProcessId, stat))
        return false;
    entry = EntryOf(nProcessId, stat, nExeErrno);
    return true;
}

} // namespace

bool ListProcessIds(std::vector<pid_t>& anProcessIds) {
    anProcessIds.clear();
    std::vector<std::string> astrNames;
    if (ReadFolderNames("/proc", kMaxProcesses, astrNames) != 0)
        return false;
    for (const std::string& strName : astrNames) {
        pid_t nProcessId = 0;
        if (IsProcessId(strName.c_str(), nProcessId))
            anProcessIds.push_back(nProcessId);
    }
    // Sorted as numbers; as text, 10 would come before 9.
    std::sort(anProcessIds.begin(), anProcessIds.end());
    return true;
}

bool ReadProcessStat(pid_t nProcessId, ProcStat& stat) {
    std::string strText;
    return ReadFileStart(ProcPath(nProcessId, "stat"), kMaxStatLength, strText) &&
           ParseProcStat(strText, stat);
}

std::optional<std::string> ReadProgramFile(pid_t nProcessId) {
    return ReadLink(ProcPath(nProcessId, "exe"));
}

std::string ProgramFileLink(pid_t nProcessId) {
    return ProcPath(nProcessId, "exe");
}

bool ReadProgramFileIdentity(pid_t nProcessId, FileIdentity& identity) {
    return ReadFileIdentity(ProgramFileLink(nProcessId), identity);
}

bool ReadProcessEntry(pid_t nProcessId, ProcessEntry& entry) {
    int nExeErrno = 0;
    return ReadEntry(nProcessId, entry, nExeErrno);
}

ProcessEntry ProcessEntryOf(pid_t nProcessId, const ProcStat& stat) {
    int nExeErrno = 0;
    return EntryOf(nProcessId, stat, nExeErrno);
}

bool ListProcesses(std::vector<ProcessEntry>& aProcesses) {
    aProcesses.clear();
    std::vector<pid_t> anProcessIds;
    if (!ListProcessIds(anProcessIds))
        return false;
    for (pid_t nProcessId : anProcessIds) {
        ProcessEntry entry;
        if (ReadProcessEntry(nProcessId, entry))
            aProcesses.push_back(std::move(entry));
    }
    return true;
}

int CListedProcess::Open(const ProcessEntry& entry) {
    // The old process is let go first, so after a failed Open nothing is open and a signal cannot
    // reach the earlier one.
    Close();
    if (entry.m_nProcessId <= 0)
        return ESRCH;
    CFileDescriptor process(OpenPidfd(entry.m_nProcessId));
    if (!process.IsOpen())
        return errno;
    // Read after the pidfd is open: if the id names the listed process now,
    // the pidfd names it too.
    ProcessEntry now;
    int nExeErrno = 0;
    if (!ReadEntry(entry.m_nProcessId, now, nExeErrno))
        return ESRCH;
    // An entry listed with a program file would differ from one whose file is unreadable now, and
    // the comparison below would report ESRCH. This keeps the real reason, such as EACCES. An
    // entry listed without a program file skips this and is compared as it is.
    if (nExeErrno != 0 && !entry.m_strExeFile.empty())
        return nExeErrno == ENOENT ? ESRCH : nExeErrno;
    // A process that has called exec since the listing may differ in name or program file, and
    // then counts as gone too, even though its id and start time still match.
    if (!(now == entry))
        return ESRCH;
    m_process = std::move(process);
    return 0;
}

int CListedProcess::Signal(int nSignal) const {
    if (!m_process.IsOpen())
        return EBADF;
    return SendSignalThroughPidfd(m_process.Get(), nSignal) == 0 ? 0 : errno;
}

bool CListedProcess::WaitForEnd(std::chrono::milliseconds nLimit) const {
    if (!m_process.IsOpen())
        return false;
    // A pidfd turns readable when its process ends.
    const auto deadline = std::chrono::steady_clock::now() + nLimit;
    // The deadline is fixed before the loop, so signals cannot stretch the wait: with a limit of
    // 500 ms and an interruption after 200, the next poll waits at most 300.
    for (;;) {
        const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{m_process.Get(), POLLIN, 0};
        // Clamped at zero because poll takes a negative timeout as no limit. A limit of zero thus
        // checks once and returns.
        const int nReady = poll(&wait, 1, static_cast<int>(std::max<long long>(nLeft.count(), 0)));
        if (nReady > 0)
            return true;
        if (nReady == 0 || errno != EINTR || nLeft.count() <= 0)
            return false;
    }
}

int SignalListedProcess(const ProcessEntry& entry, int nSignal) {
    CListedProcess process;
    if (const int nErrno = process.Open(entry))
        return nErrno;
    return process.Signal(nSignal);
}

} // namespace nivlor
