/*
 * Finds running pppd processes through the pid files they leave. ListLinks goes through the
 * folders in the order given, reads an id from each matching file and keeps it when the process of
 * that id is named pppd; HangUp later signals an entry from that list.
 */
#include "platform/net/ppp_links.h"

#include "platform/files/file_start.h"
#include "platform/files/folder_names.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

namespace nivlor {

namespace {

constexpr std::string_view kPidFilePrefix = "ppp";
constexpr std::string_view kPidFileSuffix = ".pid";
constexpr const char* kPppdName = "pppd";
// The id and the interface name that pppd writes.
constexpr std::size_t kMaxPidFileStart = 64;
// Run-time folders hold a few hundred entries; more are not looked at.
constexpr std::size_t kMaxFolderEntries = 1u << 16;

bool IsPidFileName(std::string_view svName) {
    // Something must stand between prefix and suffix: "ppp0.pid" passes, "ppp.pid" does not.
    return svName.size() > kPidFilePrefix.size() + kPidFileSuffix.size() &&
           svName.substr(0, kPidFilePrefix.size()) == kPidFilePrefix &&
           svName.substr(svName.size() - kPidFileSuffix.size()) == kPidFileSuffix;
}

// The process id on the first line of a pid file, or 0.
pid_t ReadPidFile(const std::string& strPath) {
    std::string strText;
    if (!ReadFileStart(strPath, kMaxPidFileStart, strText))
        return 0;
    char* pszEnd = nullptr;
    const long nValue = std::strtol(strText.c_str(), &pszEnd, 10);
    // The number must fill its line: "1234\nppp0\n" gives 1234, while "12x", an empty file and a
    // negative number give 0.
    if (pszEnd == strText.c_str() || (*pszEnd != '\n' && *pszEnd != '\0') || nValue <= 0)
        return 0;
    return static_cast<pid_t>(nValue);
}

// The pid file names of one folder in name order; false when it cannot be read.
bool ReadPidFileNames(const std::string& strFolder, std::vector<std::string>& astrNames) {
    const int nErrno = ReadFolderNames(strFolder, kMaxFolderEntries, astrNames);
    // A folder that does not exist has no links and is no failure. The vector is reused from
    // folder to folder, so it is emptied here.
    if (nErrno == ENOENT)
        astrNames.clear();
    else if (nErrno != 0)
        return false;
    std::erase_if(astrNames, [](const std::string& strName) { return !IsPidFileName(strName); });
    std::sort(astrNames.begin(), astrNames.end());
    return true;
}

} // namespace

CPppdLinks::CPppdLinks(std::vector<std::string> astrPidFolders)
    : m_astrPidFolders(std::move(astrPidFolders)) {}

bool CPppdLinks::ListLinks(std::size_t nMax, std::vector<PppLink>& aLinks) {
    aLinks.clear();
    std::vector<std::string> astrNames;
    for (const std::string& strFolder : m_astrPidFolders) {
        if (!ReadPidFileNames(strFolder, astrNames)) {
            aLinks.clear();
            return false;
        }
        for (const std::string& strName : astrNames) {
            PppLink link;
            link.m_strPidFile = strFolder + "/" + strName;
            const pid_t nProcessId = ReadPidFile(link.m_strPidFile);
            // A leftover file whose process is gone, or whose id now belongs to another program,
            // is passed over without failing the list.
            if (nProcessId == 0 || !ReadProcessEntry(nProcessId, link.m_pppd) ||
                link.m_pppd.m_strName != kPppdName)
                continue;
            // One pppd can have two files, such as "ppp-work.pid" for a named link beside
            // "ppp0.pid". The first one met is kept, by folder and then by name.
            const bool bKnown =
                std::any_of(aLinks.begin(), aLinks.end(), [nProcessId](const PppLink& known) {
                    return known.m_pppd.m_nProcessId == nProcessId;
                });
            if (bKnown)
                continue;
            // Tested after the duplicates are out, so a second file of a known process does not
            // count. With nMax 2, a third pppd gives false and an empty list, not a partial one.
            if (aLinks.size() == nMax) {
                aLinks.clear();
                return false;
            }
            aLinks.push_back(std::move(link));
        }
    }
    return true;
}

bool CPppdLinks::HangUp(const PppLink& link) {
    return SignalListedProcess(link.m_pppd, SIGTERM) == 0;
}

} // namespace nivlor
