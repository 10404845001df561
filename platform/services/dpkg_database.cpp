#include "platform/services/dpkg_database.h"

#include "platform/files/read_link.h"
#include "platform/files/whole_file.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr std::string_view kListSuffix = ".list";

std::uint64_t PathHash(std::string_view svPath) {
    // FNV-1a.
    std::uint64_t nHash = 14695981039346656037ull;
    for (char ch : svPath) {
        nHash ^= static_cast<unsigned char>(ch);
        nHash *= 1099511628211ull;
    }
    return nHash;
}

bool ModificationTime(const std::string& strPath, std::timespec& time) {
    struct stat status {};
    if (stat(strPath.c_str(), &status) != 0)
        return false;
    time = status.st_mtim;
    return true;
}

bool SameTime(const std::timespec& a, const std::timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string_view Trimmed(std::string_view svText) {
    while (!svText.empty() && (svText.front() == ' ' || svText.front() == '\t'))
        svText.remove_prefix(1);
    while (!svText.empty() &&
           (svText.back() == ' ' || svText.back() == '\t' || svText.back() == '\r'))
        svText.remove_suffix(1);
    return svText;
}

template <typename Handler> void ForEachLine(std::string_view svText, Handler fnLine) {
    while (!svText.empty()) {
        const std::size_t nEnd = svText.find('\n');
        fnLine(svText.substr(0, nEnd));
        svText.remove_prefix(nEnd == std::string_view::npos ? svText.size() : nEnd + 1);
    }
}

} // namespace

std::vector<DpkgPackage> ParseDpkgStatus(std::string_view svText) {
    std::vector<DpkgPackage> aPackages;
    DpkgPackage package;
    // Continuation lines belong to the field before them; only the
    // description has any that matter, and of it only the first line is kept.
    auto fnEndParagraph = [&] {
        if (!package.m_strName.empty())
            aPackages.push_back(std::move(package));
        package = DpkgPackage{};
    };
    ForEachLine(svText, [&](std::string_view svLine) {
        if (Trimmed(svLine).empty()) {
            fnEndParagraph();
            return;
        }
        if (svLine.front() == ' ' || svLine.front() == '\t')
            return;
        const std::size_t nColon = svLine.find(':');
        if (nColon == std::string_view::npos)
            return;
        const std::string_view svName = svLine.substr(0, nColon);
        const std::string strValue(Trimmed(svLine.substr(nColon + 1)));
        if (svName == "Package")
            package.m_strName = strValue;
        else if (svName == "Architecture")
            package.m_strArchitecture = strValue;
        else if (svName == "Version")
            package.m_strVersion = strValue;
        else if (svName == "Maintainer")
            package.m_strMaintainer = strValue;
        else if (svName == "Description")
            package.m_strDescription = strValue;
    });
    fnEndParagraph();
    return aPackages;
}

CDpkgDatabase::CDpkgDatabase(std::string strAdminFolder) : m_strFolder(std::move(strAdminFolder)) {}

bool CDpkgDatabase::LoadIfChanged() {
    std::timespec statusTime{};
    std::timespec infoTime{};
    if (!ModificationTime(m_strFolder + "/status", statusTime) ||
        !ModificationTime(m_strFolder + "/info", infoTime))
        return false;
    if (m_bLoaded && SameTime(statusTime, m_statusTime) && SameTime(infoTime, m_infoTime))
        return true;
    m_statusTime = statusTime;
    m_infoTime = infoTime;
    Load();
    return true;
}

void CDpkgDatabase::Load() {
    m_bLoaded = true;
    m_aPackages.clear();
    m_astrListFiles.clear();
    m_aPathOwners.clear();
    m_mapAnswers.clear();

    m_astrMergedFolders.clear();
    for (const char* pszFolder : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        const std::optional<std::string> strTarget = ReadLink(std::string("/") + pszFolder);
        if (strTarget && *strTarget == std::string("usr/") + pszFolder)
            m_astrMergedFolders.push_back(std::string("/") + pszFolder);
    }

    const WholeFile status = ReadWholeFile(m_strFolder + "/status");
    if (!status.Succeeded())
        return;
    m_aPackages = ParseDpkgStatus(status.m_strBytes);
    // "name" and "name:arch" both name a package's list file.
    std::unordered_map<std::string, std::size_t> mapPackageOfList;
    for (std::size_t nPackage = 0; nPackage < m_aPackages.size(); ++nPackage) {
        const DpkgPackage& package = m_aPackages[nPackage];
        mapPackageOfList.emplace(package.m_strName, nPackage);
        mapPackageOfList.emplace(package.m_strName + ":" + package.m_strArchitecture, nPackage);
    }
    m_astrListFiles.resize(m_aPackages.size());

    const std::string strInfo = m_strFolder + "/info";
    std::unique_ptr<DIR, int (*)(DIR*)> pFolder(opendir(strInfo.c_str()), closedir);
    if (!pFolder)
        return;
    while (const dirent* pEntry = readdir(pFolder.get())) {
        const std::string_view svName = pEntry->d_name;
        if (svName.size() <= kListSuffix.size() || !svName.ends_with(kListSuffix))
            continue;
        auto it = mapPackageOfList.find(
            std::string(svName.substr(0, svName.size() - kListSuffix.size())));
        if (it == mapPackageOfList.end())
            continue;
        const std::string strListFile = strInfo + "/" + std::string(svName);
        const WholeFile list = ReadWholeFile(strListFile);
        if (!list.Succeeded())
            continue;
        m_astrListFiles[it->second] = strListFile;
        ForEachLine(list.m_strBytes, [&](std::string_view svLine) {
            if (!svLine.empty())
                m_aPathOwners.emplace_back(PathHash(Normalized(std::string(svLine))),
                                           static_cast<std::uint32_t>(it->second));
        });
    }
    std::sort(m_aPathOwners.begin(), m_aPathOwners.end());
}

std::string CDpkgDatabase::Normalized(const std::string& strPath) const {
    for (const std::string& strFolder : m_astrMergedFolders)
        if (strPath.size() > strFolder.size() &&
            strPath.compare(0, strFolder.size(), strFolder) == 0 &&
            strPath[strFolder.size()] == '/')
            return "/usr" + strPath;
    return strPath;
}

bool CDpkgDatabase::ListHolds(std::size_t nPackage, const std::string& strPath) const {
    if (m_astrListFiles[nPackage].empty())
        return false;
    const WholeFile list = ReadWholeFile(m_astrListFiles[nPackage]);
    if (!list.Succeeded())
        return false;
    bool bHeld = false;
    ForEachLine(list.m_strBytes, [&](std::string_view svLine) {
        bHeld = bHeld || (!svLine.empty() && Normalized(std::string(svLine)) == strPath);
    });
    return bHeld;
}

bool CDpkgDatabase::FindOwner(const std::string& strPath, DpkgPackage& package) {
    std::lock_guard lock(m_mutex);
    if (!LoadIfChanged())
        return false;
    const std::string strKey = Normalized(strPath);
    auto itAnswer = m_mapAnswers.find(strKey);
    if (itAnswer == m_mapAnswers.end()) {
        long nOwner = -1;
        const std::uint64_t nHash = PathHash(strKey);
        auto it = std::lower_bound(m_aPathOwners.begin(), m_aPathOwners.end(),
                                   std::make_pair(nHash, std::uint32_t{0}));
        for (; it != m_aPathOwners.end() && it->first == nHash && nOwner < 0; ++it)
            if (ListHolds(it->second, strKey))
                nOwner = static_cast<long>(it->second);
        itAnswer = m_mapAnswers.emplace(strKey, nOwner).first;
    }
    if (itAnswer->second < 0)
        return false;
    package = m_aPackages[static_cast<std::size_t>(itAnswer->second)];
    return true;
}

} // namespace nivlor
