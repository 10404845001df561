#include "platform/proc/process_list.h"

#include "platform/win32/os_version.h"
#include "platform/win32/pe_image.h"
#include "platform/proc/proc_stat.h"
#include "platform/files/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <memory>
#include <sched.h>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr std::uint64_t kHundredNanosecondsPerSecond = 10000000;

std::string ProcPath(DWORD dwId, const char* pszEntry) {
    return "/proc/" + std::to_string(dwId) + "/" + pszEntry;
}

bool ReadStat(DWORD dwId, ProcStat& stat) {
    const WholeFile file = ReadWholeFile(ProcPath(dwId, "stat"), 4096);
    return file.Succeeded() && ParseProcStat(file.m_strBytes, stat);
}

// The target of a link; false with errno set.
bool ReadLink(const std::string& strLink, std::string& strTarget) {
    std::string strBuffer(256, '\0');
    for (;;) {
        ssize_t cbTarget = readlink(strLink.c_str(), strBuffer.data(), strBuffer.size());
        if (cbTarget < 0)
            return false;
        if (static_cast<std::size_t>(cbTarget) < strBuffer.size()) {
            strTarget.assign(strBuffer.data(), static_cast<std::size_t>(cbTarget));
            return true;
        }
        strBuffer.resize(strBuffer.size() * 2);
    }
}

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

std::uint64_t TicksToHundredNanoseconds(std::uint64_t nTicks) {
    return nTicks / TicksPerSecond() * kHundredNanosecondsPerSecond +
           nTicks % TicksPerSecond() * kHundredNanosecondsPerSecond / TicksPerSecond();
}

} // namespace

bool ReadProcessIdentity(DWORD dwId, ProcessIdentity& identity) {
    ProcStat stat;
    if (!ReadStat(dwId, stat) || !ReadLink(ProcPath(dwId, "exe"), identity.m_strProgramFile))
        return false;
    identity.m_nStartTicks = stat.m_nStartTicks;
    return true;
}

bool CProcessList::TakeSnapshot(std::vector<DWORD>& adwIds) const {
    adwIds.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> pFolder(opendir("/proc"), closedir);
    if (!pFolder)
        return false;
    while (const dirent* pEntry = readdir(pFolder.get())) {
        const char* pszName = pEntry->d_name;
        const char* pszEnd = pszName + std::char_traits<char>::length(pszName);
        DWORD dwId = 0;
        auto [pStop, error] = std::from_chars(pszName, pszEnd, dwId);
        if (error == std::errc() && pStop == pszEnd)
            adwIds.push_back(dwId);
    }
    std::sort(adwIds.begin(), adwIds.end());
    return true;
}

bool CProcessList::IsAccessible(DWORD dwId) const {
    if (dwId == static_cast<DWORD>(getpid()) || dwId == 0 || dwId == 2)
        return true;
    ProcStat stat;
    if (!ReadStat(dwId, stat))
        return false;
    // A kernel thread has no program file and is still there to be asked.
    std::string strTarget;
    return ReadLink(ProcPath(dwId, "exe"), strTarget) || (errno != EACCES && errno != EPERM);
}

bool CProcessList::GetFileName(DWORD dwId, std::string& strFileName) const {
    const bool bOwn = dwId == static_cast<DWORD>(getpid());
    if (ReadLink(bOwn ? std::string("/proc/self/exe") : ProcPath(dwId, "exe"), strFileName))
        return true;
    if (IsWindowsNt() && (dwId == 0 || dwId == 2)) {
        strFileName = dwId == 0 ? "System Idle Process" : "System";
        return true;
    }
    return false;
}

DWORD CProcessList::GetPriorityClass(DWORD dwId) const {
    ProcStat stat;
    if (!ReadStat(dwId, stat))
        return 0;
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
    PeImageInfo info;
    if (!GetFileName(dwId, strFileName) || !ReadPeImage(strFileName, info))
        return 0;
    return info.m_dwSubsystemVersion;
}

bool CProcessList::GetTimes(DWORD dwId, ProcessTimes& times) const {
    ProcStat stat;
    if (!ReadStat(dwId, stat) || (m_bootTime == 0 && !ReadBootTime(m_bootTime)))
        return false;
    times.m_creationTime =
        m_bootTime + static_cast<std::time_t>(stat.m_nStartTicks / TicksPerSecond());
    times.m_nKernelTime = TicksToHundredNanoseconds(stat.m_nSystemTicks);
    times.m_nUserTime = TicksToHundredNanoseconds(stat.m_nUserTicks);
    return true;
}

} // namespace nivlor
