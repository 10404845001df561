/*
 * Turns what the process table reads from /proc into the terms Windows uses: priority classes, a
 * subsystem version and 100-nanosecond times. The lookups by id fetch a stat line or program file
 * name and pass it to PriorityClassOf, ExpectedVersionOf or TimesOf, which callers holding that
 * data can use directly. Nothing about a process is kept between calls, so two calls may see
 * different states; just the boot time is cached, and creation times are counted from it.
 */
#include "platform/proc/process_list.h"

#include "platform/files/read_link.h"
#include "platform/files/whole_file.h"
#include "platform/proc/process_table.h"
#include "platform/win32/os_version.h"
#include "platform/win32/pe_image.h"

#include <cerrno>
#include <charconv>
#include <optional>
#include <sched.h>
#include <unistd.h>
#include <utility>

namespace nivlor {

namespace {

constexpr std::uint64_t kHundredNanosecondsPerSecond = 10000000;

// The own program through /proc/self: the id this program knows itself by
// need not be the one /proc shows it under.
std::optional<std::string> ReadProgramFileOf(DWORD dwId) {
    if (dwId == static_cast<DWORD>(getpid()))
        return ReadLink("/proc/self/exe");
    return ReadProgramFile(static_cast<pid_t>(dwId));
}

// Asks sysconf once, on the first call. The fallback of 100 also keeps the divisions by this value
// from dividing by zero.
std::uint64_t TicksPerSecond() {
    static const long nTicks = sysconf(_SC_CLK_TCK);
    return nTicks > 0 ? static_cast<std::uint64_t>(nTicks) : 100;
}

// The "btime" line of /proc/stat: when the system started, in seconds since 1970.
bool ReadBootTime(std::time_t& bootTime) {
    const WholeFile file = ReadWholeFile("/proc/stat");
    if (!file.Succeeded())
        return false;
    const std::string& strText = file.m_strBytes;
    // The leading newline ties the match to the start of a line; the 7 added below is the length
    // of this search text.
    const std::size_t nAt = strText.find("\nbtime ");
    if (nAt == std::string::npos)
        return false;
    const char* pBegin = strText.data() + nAt + 7;
    long long nSeconds = 0;
    auto [pStop, error] = std::from_chars(pBegin, strText.data() + strText.size(), nSeconds);
    if (error != std::errc() || pStop == pBegin)
        return false;
    bootTime = static_cast<std::time_t>(nSeconds);
    return true;
}

// Splits off whole seconds before scaling, because multiplying the full tick count by ten million
// could overflow. At 100 ticks a second, 250 ticks give 2 * 10000000 + 50 * 10000000 / 100 =
// 25000000, which is 2.5 seconds.
std::uint64_t TicksToHundredNanoseconds(std::uint64_t nTicks) {
    return nTicks / TicksPerSecond() * kHundredNanosecondsPerSecond +
           nTicks % TicksPerSecond() * kHundredNanosecondsPerSecond / TicksPerSecond();
}

} // namespace

bool CProcessList::TakeSnapshot(std::vector<DWORD>& adwIds) const {
    adwIds.clear();
    std::vector<pid_t> anProcessIds;
    if (!ListProcessIds(anProcessIds))
        return false;
    adwIds.assign(anProcessIds.begin(), anProcessIds.end());
    return true;
}

bool CProcessList::IsAccessible(DWORD dwId) const {
    if (dwId == static_cast<DWORD>(getpid()) || dwId == 0 || dwId == 2)
        return true;
    // A process that has gone fails here, so a missing program file below can be taken for a
    // kernel thread.
    ProcStat stat;
    if (!ReadProcessStat(static_cast<pid_t>(dwId), stat))
        return false;
    // A kernel thread has no program file and is still there to be asked.
    return ReadProgramFile(static_cast<pid_t>(dwId)) || (errno != EACCES && errno != EPERM);
}

bool CProcessList::GetFileName(DWORD dwId, std::string& strFileName) const {
    if (std::optional<std::string> strProgramFile = ReadProgramFileOf(dwId)) {
        strFileName = std::move(*strProgramFile);
        return true;
    }
    if (IsWindowsNt() && (dwId == 0 || dwId == 2)) {
        strFileName = dwId == 0 ? "System Idle Process" : "System";
        return true;
    }
    return false;
}

DWORD CProcessList::GetPriorityClass(DWORD dwId) const {
    ProcStat stat;
    if (!ReadProcessStat(static_cast<pid_t>(dwId), stat))
        return 0;
    return PriorityClassOf(stat);
}

// The policy decides first and nice counts for the rest: under an ordinary policy nice 5 gives
// idle, 0 normal and -5 high.
DWORD CProcessList::PriorityClassOf(const ProcStat& stat) {
    switch (stat.m_nPolicy) {
    case SCHED_FIFO:
    case SCHED_RR:
    case 6: // SCHED_DEADLINE
        return REALTIME_PRIORITY_CLASS;
    case SCHED_IDLE:
        return IDLE_PRIORITY_CLASS;
    }
    if (stat.m_nNice > 0)
        return IDLE_PRIORITY_CLASS;
    return stat.m_nNice < 0 ? HIGH_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS;
}

DWORD CProcessList::GetExpectedVersion(DWORD dwId) const {
    std::string strFileName;
    if (!GetFileName(dwId, strFileName))
        return 0;
    return ExpectedVersionOf(strFileName);
}

DWORD CProcessList::ExpectedVersionOf(const std::string& strFileName) {
    PeImageInfo info;
    if (!ReadPeImage(strFileName, info))
        return 0;
    return info.m_dwSubsystemVersion;
}

bool CProcessList::GetTimes(DWORD dwId, ProcessTimes& times) const {
    ProcStat stat;
    return ReadProcessStat(static_cast<pid_t>(dwId), stat) && TimesOf(stat, times);
}

bool CProcessList::TimesOf(const ProcStat& stat, ProcessTimes& times) const {
    // Zero stands for not read yet; a failed read leaves it zero, so the next call tries again.
    if (m_bootTime == 0 && !ReadBootTime(m_bootTime))
        return false;
    // Fractions of a second are dropped: 12345 start ticks at 100 a second add 123 to the boot
    // time.
    times.m_creationTime =
        m_bootTime + static_cast<std::time_t>(stat.m_nStartTicks / TicksPerSecond());
    times.m_nKernelTime = TicksToHundredNanoseconds(stat.m_nSystemTicks);
    times.m_nUserTime = TicksToHundredNanoseconds(stat.m_nUserTicks);
    return true;
}

} // namespace nivlor
