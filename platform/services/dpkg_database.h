// The Debian package database, read directly: which installed package owns a
// file, and that package's name, version, maintainer and description. The
// status file and the packages' file lists are read once and again only
// after dpkg has changed them.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nivlor {

struct DpkgPackage {
    std::string m_strName;
    std::string m_strArchitecture;
    std::string m_strVersion;
    std::string m_strMaintainer;
    // The first line of the description (the synopsis).
    std::string m_strDescription;
};

// The packages of a status file in its order; a paragraph without a
// "Package" field is passed over.
std::vector<DpkgPackage> ParseDpkgStatus(std::string_view svText);

class CDpkgDatabase {
public:
    // The folder holding "status" and "info/*.list".
    explicit CDpkgDatabase(std::string strAdminFolder = "/var/lib/dpkg");

    // The package whose file list holds strPath; false when none does or the
    // database cannot be read. Paths under /bin, /sbin and /lib match their
    // /usr forms where those folders are links into /usr.
    bool FindOwner(const std::string& strPath, DpkgPackage& package);

private:
    bool LoadIfChanged();
    void Load();
    std::string Normalized(const std::string& strPath) const;
    std::uint64_t NormalizedHash(std::string_view svPath, std::string& strScratch) const;
    bool ListHolds(std::size_t nPackage, const std::string& strPath) const;

    std::string m_strFolder;
    std::mutex m_mutex;
    bool m_bLoaded = false;
    std::timespec m_statusTime{};
    std::timespec m_infoTime{};
    // Top folders that are links into /usr, "/bin" ...
    std::vector<std::string> m_astrMergedFolders;
    std::vector<DpkgPackage> m_aPackages;
    // Each package's list file, by the package's index.
    std::vector<std::string> m_astrListFiles;
    // Every listed path as one number, sorted: the top bits a hash of the
    // path, the low kOwnerBits its package's index. The lists hold some
    // 150,000 paths, too many to keep as text; at 8 bytes each the table
    // takes about a megabyte. A hit is made sure of in the package's own list.
    std::vector<std::uint64_t> m_aPathOwners;
    // Answers given so far: the package's index or -1.
    std::unordered_map<std::string, long> m_mapAnswers;
};

} // namespace nivlor
