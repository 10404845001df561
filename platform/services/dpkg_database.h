// The Debian package database, read directly: which installed package owns a
// file, and that package's name, version, maintainer and description. The
// status file is read once and again only after dpkg has changed it; the
// packages' file lists are read only to answer paths not asked before, all
// such paths of a question in one pass, and answers are kept until dpkg
// changes the database.
#pragma once

#include <cstddef>
#include <ctime>
#include <deque>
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

// Which of a set of paths a package's file list names: each line of a list
// is one path, and a line under a folder that is a link into /usr ("/bin/ls"
// where /bin is one) names its /usr form.
class CListedPathSearch {
public:
    // astrKeys: the paths in their /usr forms; astrMergedFolders: "/bin" ...
    CListedPathSearch(const std::vector<std::string>& astrKeys,
                      const std::vector<std::string>& astrMergedFolders);

    // Appends the index in astrKeys of each key a line of svList names, once a line.
    void FindKeysIn(std::string_view svList, std::vector<std::size_t>& anKeys) const;

private:
    // A first sieve by length and last byte, so that most lines are passed
    // over without hashing them.
    static std::size_t SieveSlot(std::string_view svLine);
    std::vector<bool> m_abSieve;
    // The lines that name a key: the key and its form without "/usr".
    std::deque<std::string> m_astrLines;
    std::unordered_map<std::string_view, std::size_t> m_mapKeyOfLine;
};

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
    // aLoaded: the whole status file when it was read again, else empty.
    bool LoadIfChanged(std::vector<DpkgPackage>& aLoaded);
    // The status file's packages, of which only the names are kept.
    std::vector<DpkgPackage> Load();
    std::string Normalized(const std::string& strPath) const;
    // Reads the lists in the status file's order until each key not answered
    // yet has its owner, and keeps the answers; aLoaded as LoadIfChanged gave it.
    void AnswerFromLists(std::vector<std::string> astrKeys,
                         const std::vector<DpkgPackage>& aLoaded);
    // Takes the whole entries of the owners in m_mapAnswers not in
    // m_mapOwnerDetails yet from aLoaded, or, when it is empty, from the
    // status file read again.
    void ReadOwnerDetails(const std::vector<DpkgPackage>& aLoaded);
    // For each of nKeys keys, the first package from nFirstPackage on
    // before nEndPackage whose list names it, or -1.
    std::vector<long> OwnersAmong(const CListedPathSearch& search, std::size_t nKeys,
                                  std::size_t nFirstPackage, std::size_t nEndPackage) const;

    std::string m_strFolder;
    std::mutex m_mutex;
    bool m_bLoaded = false;
    std::timespec m_statusTime{};
    std::timespec m_infoTime{};
    // Top folders that are links into /usr, "/bin" ...
    std::vector<std::string> m_astrMergedFolders;
    // Each package's name, in the status file's order.
    std::vector<std::string> m_astrPackageNames;
    // The whole entries of the packages that own a path asked for, by index.
    std::unordered_map<long, DpkgPackage> m_mapOwnerDetails;
    // The names of each package's list files in the info folder, by the package's index.
    std::vector<std::vector<std::string>> m_aastrListFiles;
    // Answers given so far, by normalized path: the package's index or -1.
    std::unordered_map<std::string, long> m_mapAnswers;
};

} // namespace nivlor
