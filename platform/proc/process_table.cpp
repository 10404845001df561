#include "platform/proc/process_table.h"

#include "platform/files/file_descriptor.h"
#include "platform/files/file_start.h"
#include "platform/files/folder_names.h"
#include "platform/proc/pidfd.h"
#include "platform/proc/proc_stat.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace nivlor {

namespace {

// More entries than /proc holds: pid_max is at most 2^22, and a few more files.
constexpr std::size_t kMaxProcesses = std::size_t{1} << 23;
// A stat line is far shorter: 52 numbers and a name of at most 64 bytes.
constexpr std::size_t kMaxStatLength = 4096;
std::string ReadExeLink(const std::string& strFolder) {
    std::string strTarget(4096, '\0');
    const ssize_t nLength =
        readlink((strFolder + "/exe").c_str(), strTarget.data(), strTarget.size());
    if (nLength < 0 || static_cast<std::size_t>(nLength) >= strTarget.size())
        return "";
    strTarget.resize(static_cast<std::size_t>(nLength));
    return strTarget;
}

bool IsProcessId(const char* pszName, pid_t& nProcessId) {
    char* pszEnd = nullptr;
    const long nValue = std::strtol(pszName, &pszEnd, 10);
    if (*pszName < '1' || *pszName > '9' || *pszEnd != '\0' || nValue <= 0)
        return false;
    nProcessId = static_cast<pid_t>(nValue);
    return true;
}

bool SameProcess(const ProcessEntry& a, const ProcessEntry& b) {
    return a.m_nProcessId == b.m_nProcessId && a.m_nStartTime == b.m_nStartTime &&
           a.m_strName == b.m_strName && a.m_strExeFile == b.m_strExeFile;
}

} // namespace

bool ReadProcessEntry(pid_t nProcessId, ProcessEntry& entry) {
    const std::string strFolder = "/proc/" + std::to_string(nProcessId);
    std::string strStat;
    ProcStat stat;
    if (!ReadFileStart(strFolder + "/stat", kMaxStatLength, strStat) ||
        !ParseProcStat(strStat, stat))
        return false;
    ProcessEntry read;
    read.m_nProcessId = nProcessId;
    read.m_strName = std::move(stat.m_strName);
    read.m_nStartTime = stat.m_nStartTicks;
    read.m_strExeFile = ReadExeLink(strFolder);
    entry = std::move(read);
    return true;
}

bool ListProcesses(std::vector<ProcessEntry>& aProcesses) {
    aProcesses.clear();
    std::vector<std::string> astrNames;
    if (ReadFolderNames("/proc", kMaxProcesses, astrNames) != 0)
        return false;
    for (const std::string& strName : astrNames) {
        pid_t nProcessId = 0;
        ProcessEntry entry;
        if (IsProcessId(strName.c_str(), nProcessId) && ReadProcessEntry(nProcessId, entry))
            aProcesses.push_back(std::move(entry));
    }
    std::sort(aProcesses.begin(), aProcesses.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) {
                  return a.m_nProcessId < b.m_nProcessId;
              });
    return true;
}

int SignalListedProcess(const ProcessEntry& entry, int nSignal) {
    // The pidfd holds on to the process it was opened for, so what is read
    // after it was opened describes the process the signal goes to.
    const CFileDescriptor process(OpenPidfd(entry.m_nProcessId));
    if (!process.IsOpen())
        return errno;
    ProcessEntry now;
    if (!ReadProcessEntry(entry.m_nProcessId, now) || !SameProcess(now, entry))
        return ESRCH;
    return SendSignalThroughPidfd(process.Get(), nSignal) == 0 ? 0 : errno;
}

} // namespace nivlor
