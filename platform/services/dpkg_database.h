// The Debian package database, read directly: which installed package owns a
// file, and that package's name, version, maintainer and description. The
// status file is read once and again only after dpkg has changed it; the
// packages' file lists are read only to answer paths not asked before, all
// such paths of a question in one pass, and answers are kept until dpkg
// changes the database.
#pragma once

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

    // Finds the owners of all these paths in one pass over the file lists,
    // for FindOwner to answer without reading them again; a caller with many
    // paths asks this first.
    void FindOwners(const std::vector<std::string>& astrPaths);
    // The package whose file list holds strPath, the first in the status
    // file's order when several do; false when none does or the database
    // cannot be read. Paths under /bin, /sbin and /lib match their /usr forms
    // where those folders are links into /usr.
    bool FindOwner(const std::string& strPath, DpkgPackage& package);

private:
    bool LoadIfChanged();
    void Load();
    std::string Normalized(const std::string& strPath) const;
    // Reads the lists in the status file's order until each key not answered
    // yet has its owner, and keeps the answers.
    void AnswerFromLists(std::vector<std::string> astrKeys);

    std::string m_strFolder;
    std::mutex m_mutex;
    bool m_bLoaded = false;
    std::timespec m_statusTime{};
    std::timespec m_infoTime{};
    // Top folders that are links into /usr, "/bin" ...
    std::vector<std::string> m_astrMergedFolders;
    std::vector<DpkgPackage> m_aPackages;
    // Each package's list files, by the package's index.
    std::vector<std::vector<std::string>> m_aastrListFiles;
    // Answers given so far, by normalized path: the package's index or -1.
    std::unordered_map<std::string, long> m_mapAnswers;
};

} // namespace nivlor
