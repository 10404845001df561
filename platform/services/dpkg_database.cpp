#include "platform/services/dpkg_database.h"

#include "platform/files/read_link.h"
#include "platform/files/whole_file.h"

#include <algorithm>
#include <dirent.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr std::string_view kListSuffix = ".list";

// The low bits of a path's entry hold its package's index, the rest its hash:
// room for a million packages, and a hash wide enough that a look-up seldom
// has a list to read for nothing.
constexpr unsigned kOwnerBits = 20;
constexpr std::uint64_t kOwnerMask = (std::uint64_t{1} << kOwnerBits) - 1;

std::uint64_t PathKey(std::uint64_t nHash) {
    return nHash & ~kOwnerMask;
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
        std::string* pField = svName == "Package"        ? &package.m_strName
                              : svName == "Architecture" ? &package.m_strArchitecture
                              : svName == "Version"      ? &package.m_strVersion
                              : svName == "Maintainer"   ? &package.m_strMaintainer
                              : svName == "Description"  ? &package.m_strDescription
                                                         : nullptr;
        if (pField)
            pField->assign(Trimmed(svLine.substr(nColon + 1)));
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
    std::string strScratch;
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
        const std::uint64_t nOwner = it->second;
        if (nOwner > kOwnerMask)
            continue;
        const std::string strListFile = strInfo + "/" + std::string(svName);
        const WholeFile list = ReadWholeFile(strListFile);
        if (!list.Succeeded())
            continue;
        m_astrListFiles[nOwner] = strListFile;
        ForEachLine(list.m_strBytes, [&](std::string_view svLine) {
            if (!svLine.empty())
                m_aPathOwners.push_back(PathKey(NormalizedHash(svLine, strScratch)) | nOwner);
        });
    }
    std::sort(m_aPathOwners.begin(), m_aPathOwners.end());
    // The table lives as long as the program; its growth's slack need not.
    m_aPathOwners.shrink_to_fit();
}

std::string CDpkgDatabase::Normalized(const std::string& strPath) const {
    for (const std::string& strFolder : m_astrMergedFolders)
        if (strPath.size() > strFolder.size() &&
            strPath.compare(0, strFolder.size(), strFolder) == 0 &&
            strPath[strFolder.size()] == '/')
            return "/usr" + strPath;
    return strPath;
}

std::uint64_t CDpkgDatabase::NormalizedHash(std::string_view svPath,
                                            std::string& strScratch) const {
    for (const std::string& strFolder : m_astrMergedFolders)
        if (svPath.size() > strFolder.size() && svPath.starts_with(strFolder) &&
            svPath[strFolder.size()] == '/') {
            strScratch.assign("/usr").append(svPath);
            return std::hash<std::string_view>{}(strScratch);
        }
    return std::hash<std::string_view>{}(svPath);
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
        std::string strScratch;
        const std::uint64_t nKey = PathKey(NormalizedHash(strKey, strScratch));
        auto it = std::lower_bound(m_aPathOwners.begin(), m_aPathOwners.end(), nKey);
        for (; it != m_aPathOwners.end() && PathKey(*it) == nKey && nOwner < 0; ++it)
            if (ListHolds(static_cast<std::size_t>(*it & kOwnerMask), strKey))
                nOwner = static_cast<long>(*it & kOwnerMask);
        itAnswer = m_mapAnswers.emplace(strKey, nOwner).first;
    }
    if (itAnswer->second < 0)
        return false;
    package = m_aPackages[static_cast<std::size_t>(itAnswer->second)];
    return true;
}

} // namespace nivlor
