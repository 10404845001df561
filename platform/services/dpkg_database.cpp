/*
 * Finds the package that owns a path by searching the text files of a dpkg folder. FindOwners and
 * FindOwner hold the mutex while LoadIfChanged compares modification times and reloads if needed,
 * then turn paths into their /usr forms and hand unanswered ones to AnswerFromLists. That splits
 * the packages among threads, which run OwnersAmong over one shared, constant CListedPathSearch. A
 * package is known by its index in the status file, so names, list files, answers and details
 * belong to one load and Load clears them together.
 */
#include "platform/services/dpkg_database.h"

#include "platform/files/file_descriptor.h"
#include "platform/files/read_link.h"
#include "platform/files/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr std::string_view kListSuffix = ".list";

bool ModificationTime(const std::string& strPath, std::timespec& time) {
    struct stat status {};
    if (stat(strPath.c_str(), &status) != 0)
        return false;
    time = status.st_mtim;
    return true;
}

// Compared for equality, not order, so a file put back with an older time also counts as changed.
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

// Passes views into svText, without the newline. "a\n\nb\n" gives "a", "" and "b": an empty line
// is passed on, but a final newline starts no further line.
template <typename Handler> void ForEachLine(std::string_view svText, Handler fnLine) {
    while (!svText.empty()) {
        const std::size_t nEnd = svText.find('\n');
        fnLine(svText.substr(0, nEnd));
        // Without a newline nEnd is npos, and npos + 1 would wrap to 0 and loop for ever.
        svText.remove_prefix(nEnd == std::string_view::npos ? svText.size() : nEnd + 1);
    }
}

// Lengths from 1024 on wrap round and share slots with short ones, which costs a needless hash
// look-up but never a wrong answer.
constexpr std::size_t kSieveLengths = 1024;
// Packages whose lists one thread reads at the least, and the most threads.
constexpr std::size_t kPackagesPerWorker = 256;
constexpr std::size_t kMaxWorkers = 4;

// A file of dpkg's info folder read whole into a buffer kept from one file to
// the next: the folder holds a thousand lists or more, read in one pass.
class CInfoFileReader {
public:
    explicit CInfoFileReader(const std::string& strFolder)
        : m_folder(open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

    // The file's bytes, valid until the next read; nothing when it cannot be
    // opened or read to its end, or is longer than kWholeFileBound.
    std::optional<std::string_view> Read(const std::string& strName) {
        if (!m_folder.IsOpen())
            return std::nullopt;
        const CFileDescriptor file(openat(m_folder.Get(), strName.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.IsOpen())
            return std::nullopt;
        std::size_t cbRead = 0;
        for (;;) {
            // One byte past the bound tells a file that is too long.
            if (cbRead == m_abBuffer.size()) {
                if (cbRead > kWholeFileBound)
                    return std::nullopt;
                // Doubling stops at the bound plus one byte, so a buffer filled at that size
                // proves the file too long.
                m_abBuffer.resize(std::min(m_abBuffer.size() * 2, kWholeFileBound + 1));
            }
            const ssize_t cbChunk =
                read(file.Get(), m_abBuffer.data() + cbRead, m_abBuffer.size() - cbRead);
            if (cbChunk < 0 && errno == EINTR)
                continue;
            if (cbChunk < 0)
                return std::nullopt;
            // A short read does not end the file; reading goes on until read returns 0.
            if (cbChunk == 0)
                break;
            cbRead += static_cast<std::size_t>(cbChunk);
        }
        if (cbRead > kWholeFileBound)
            return std::nullopt;
        return std::string_view(m_abBuffer.data(), cbRead);
    }

private:
    CFileDescriptor m_folder;
    // Its size is the room available, not the length of the last file. It must not start empty,
    // since doubling 0 would give no room.
    std::vector<char> m_abBuffer = std::vector<char>(std::size_t{1} << 16);
};

} // namespace

std::vector<DpkgPackage> ParseDpkgStatus(std::string_view svText) {
    std::vector<DpkgPackage> aPackages;
    DpkgPackage package;
    // Continuation lines belong to the field before them; only the
    // description has any that matter, and of it only the first line is kept.
    auto fnEndParagraph = [&] {
        // Blank lines in a row end a paragraph with no name, which adds nothing. The fresh package
        // keeps a field missing from the next paragraph from taking this one's value.
        if (!package.m_strName.empty())
            aPackages.push_back(std::move(package));
        package = DpkgPackage{};
    };
    ForEachLine(svText, [&](std::string_view svLine) {
        // Tested before the continuation check, so a line of blanks also ends the paragraph and
        // front() below has a character to look at.
        if (Trimmed(svLine).empty()) {
            fnEndParagraph();
            return;
        }
        if (svLine.front() == ' ' || svLine.front() == '\t')
            return;
        // The first colon splits the line, so "Version: 1:2.3-4" keeps its epoch and gives
        // "1:2.3-4".
        const std::size_t nColon = svLine.find(':');
        if (nColon == std::string_view::npos)
            return;
        const std::string_view svName = svLine.substr(0, nColon);
        const std::string_view svValue = Trimmed(svLine.substr(nColon + 1));
        if (svName == "Package")
            package.m_strName = svValue;
        else if (svName == "Architecture")
            package.m_strArchitecture = svValue;
        else if (svName == "Version")
            package.m_strVersion = svValue;
        else if (svName == "Maintainer")
            package.m_strMaintainer = svValue;
        else if (svName == "Description")
            package.m_strDescription = svValue;
    });
    // The last paragraph may have no blank line after it.
    fnEndParagraph();
    return aPackages;
}

// With "/bin" merged, key 0 "/usr/bin/ls" is entered as "/usr/bin/ls" and as "/bin/ls", both
// leading to index 0. An empty key is passed over but keeps its index, so the others still match
// astrKeys.
CListedPathSearch::CListedPathSearch(const std::vector<std::string>& astrKeys,
                                     const std::vector<std::string>& astrMergedFolders)
    : m_abSieve(kSieveLengths * 256) {
    auto fnAdd = [this](std::string strLine, std::size_t nKey) {
        // The map holds views of these strings. A deque does not move its elements when it grows
        // at the end; a vector would, and the views would dangle.
        const std::string_view svLine = m_astrLines.emplace_back(std::move(strLine));
        m_abSieve[SieveSlot(svLine)] = true;
        m_mapKeyOfLine.emplace(svLine, nKey);
    };
    for (std::size_t nKey = 0; nKey < astrKeys.size(); ++nKey) {
        const std::string& strKey = astrKeys[nKey];
        if (strKey.empty())
            continue;
        fnAdd(strKey, nKey);
        // A key in its /usr form never starts with a merged folder, so no
        // line names two keys.
        for (const std::string& strFolder : astrMergedFolders)
            if (strKey.size() > 4 + strFolder.size() && strKey.starts_with("/usr") &&
                strKey.compare(4, strFolder.size(), strFolder) == 0 &&
                strKey[4 + strFolder.size()] == '/')
                fnAdd(strKey.substr(4), nKey);
    }
}

// "/bin/ls" has length 7 and ends in 's' (115), so its slot is 7 * 256 + 115 = 1907. The cast to
// unsigned char keeps bytes above 127 from giving a negative index.
std::size_t CListedPathSearch::SieveSlot(std::string_view svLine) {
    const auto nLast = static_cast<unsigned char>(svLine.empty() ? 0 : svLine.back());
    return (svLine.size() % kSieveLengths) * 256 + nLast;
}

void CListedPathSearch::FindKeysIn(std::string_view svList,
                                   std::vector<std::size_t>& anKeys) const {
    if (m_mapKeyOfLine.empty())
        return;
    ForEachLine(svList, [&](std::string_view svLine) {
        // An unset slot proves that the line is no key; a set one only means that the map must
        // decide.
        if (!m_abSieve[SieveSlot(svLine)])
            return;
        if (auto it = m_mapKeyOfLine.find(svLine); it != m_mapKeyOfLine.end())
            anKeys.push_back(it->second);
    });
}

CDpkgDatabase::CDpkgDatabase(std::string strAdminFolder) : m_strFolder(std::move(strAdminFolder)) {}

bool CDpkgDatabase::LoadIfChanged(std::vector<DpkgPackage>& aLoaded) {
    std::timespec statusTime{};
    std::timespec infoTime{};
    if (!ModificationTime(m_strFolder + "/status", statusTime) ||
        !ModificationTime(m_strFolder + "/info", infoTime))
        return false;
    if (m_bLoaded && SameTime(statusTime, m_statusTime) && SameTime(infoTime, m_infoTime))
        return true;
    // Taken before the files are read, so a change made during the load shows as a new time at the
    // next call.
    m_statusTime = statusTime;
    m_infoTime = infoTime;
    aLoaded = Load();
    return true;
}

std::vector<DpkgPackage> CDpkgDatabase::Load() {
    m_bLoaded = true;
    // These are tied to package indexes, which a new status file may give to other packages.
    m_astrPackageNames.clear();
    m_mapOwnerDetails.clear();
    m_aastrListFiles.clear();
    m_mapAnswers.clear();

    m_astrMergedFolders.clear();
    for (const char* pszFolder : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        // The target must read exactly "usr/bin" for "/bin", and so on; a real folder or another
        // target leaves paths under it as they are.
        const std::optional<std::string> strTarget = ReadLink(std::string("/") + pszFolder);
        if (strTarget && *strTarget == std::string("usr/") + pszFolder)
            m_astrMergedFolders.push_back(std::string("/") + pszFolder);
    }

    const WholeFile status = ReadWholeFile(m_strFolder + "/status");
    if (!status.Succeeded())
        return {};
    // Only the names are kept: the rest of a package is read again when it
    // owns a path asked for, so the whole database is not held for a few.
    std::vector<DpkgPackage> aPackages = ParseDpkgStatus(status.m_strBytes);
    // "name" and "name:arch" both name a package's list file.
    std::unordered_map<std::string, std::size_t> mapPackageOfList;
    m_astrPackageNames.reserve(aPackages.size());
    for (std::size_t nPackage = 0; nPackage < aPackages.size(); ++nPackage) {
        const DpkgPackage& package = aPackages[nPackage];
        // emplace keeps the first entry. With libc6 for amd64 and then i386, "libc6" means the
        // amd64 one, while "libc6:i386" still finds the second.
        mapPackageOfList.emplace(package.m_strName, nPackage);
        mapPackageOfList.emplace(package.m_strName + ":" + package.m_strArchitecture, nPackage);
        m_astrPackageNames.push_back(package.m_strName);
    }
    // Done before the folder is opened, so that each package index is valid here even when no list
    // file is found.
    m_aastrListFiles.resize(aPackages.size());

    // Only the names here: a list is read when a path must be looked up in it.
    const std::string strInfo = m_strFolder + "/info";
    std::unique_ptr<DIR, int (*)(DIR*)> pFolder(opendir(strInfo.c_str()), closedir);
    if (!pFolder)
        return aPackages;
    while (const dirent* pEntry = readdir(pFolder.get())) {
        const std::string_view svName = pEntry->d_name;
        if (svName.size() <= kListSuffix.size() || !svName.ends_with(kListSuffix))
            continue;
        // "libc6:amd64.list" is looked up as "libc6:amd64". A list that matches no package of the
        // status file is left out.
        auto it = mapPackageOfList.find(
            std::string(svName.substr(0, svName.size() - kListSuffix.size())));
        if (it != mapPackageOfList.end())
            m_aastrListFiles[it->second].emplace_back(svName);
    }
    return aPackages;
}

// With "/bin" and "/lib" merged, "/bin/ls" becomes "/usr/bin/ls", while "/lib64/x" is not taken
// for "/lib" because '6' follows instead of '/'. The size test keeps that index within the path,
// and "/bin" alone stays unchanged.
std::string CDpkgDatabase::Normalized(const std::string& strPath) const {
    for (const std::string& strFolder : m_astrMergedFolders)
        if (strPath.size() > strFolder.size() &&
            strPath.compare(0, strFolder.size(), strFolder) == 0 &&
            strPath[strFolder.size()] == '/')
            return "/usr" + strPath;
    return strPath;
}

// Runs on several threads at once without locking: it changes only its own locals, and the caller
// holds the mutex until the threads are joined.
std::vector<long> CDpkgDatabase::OwnersAmong(const CListedPathSearch& search, std::size_t nKeys,
                                             std::size_t nFirstPackage,
                                             std::size_t nEndPackage) const {
    CInfoFileReader reader(m_strFolder + "/info");
    std::vector<long> anOwners(nKeys, -1);
    std::size_t nUnanswered = nKeys;
    std::vector<std::size_t> anFound;
    for (std::size_t nPackage = nFirstPackage; nPackage < nEndPackage && nUnanswered > 0;
         ++nPackage) {
        for (const std::string& strListFile : m_aastrListFiles[nPackage]) {
            // The view points into the reader's buffer, so it is searched before the next Read
            // overwrites it.
            const std::optional<std::string_view> svList = reader.Read(strListFile);
            if (!svList)
                continue;
            anFound.clear();
            search.FindKeysIn(*svList, anFound);
            for (std::size_t nKey : anFound) {
                // Keeps the first owner and counts a key once. Counting a second find would bring
                // nUnanswered to zero while other keys still lack an answer.
                if (anOwners[nKey] < 0) {
                    anOwners[nKey] = static_cast<long>(nPackage);
                    --nUnanswered;
                }
            }
        }
    }
    return anOwners;
}

void CDpkgDatabase::AnswerFromLists(std::vector<std::string> astrKeys,
                                    const std::vector<DpkgPackage>& aLoaded) {
    std::erase_if(astrKeys, [this](const std::string& strKey) {
        return strKey.empty() || m_mapAnswers.contains(strKey);
    });
    // A duplicate would never be found, since the search maps a line to one index, and its missing
    // answer would keep the scan going through all lists.
    std::sort(astrKeys.begin(), astrKeys.end());
    astrKeys.erase(std::unique(astrKeys.begin(), astrKeys.end()), astrKeys.end());
    if (astrKeys.empty())
        return;

    // A path owned by no package is looked for in every list, which is most
    // of the time spent; the lists are split among a few threads, each
    // taking a run of packages in the status file's order.
    const CListedPathSearch search(astrKeys, m_astrMergedFolders);
    const std::size_t nPackages = m_astrPackageNames.size();
    // 1000 packages give 1000 / 256 = 3 workers if the machine has that many threads.
    // hardware_concurrency may return 0; the inner max keeps the upper limit of the clamp from
    // falling below 1.
    const std::size_t nWorkers = std::clamp<std::size_t>(
        nPackages / kPackagesPerWorker, 1,
        std::min<std::size_t>(kMaxWorkers, std::max(1u, std::thread::hardware_concurrency())));
    std::vector<std::vector<long>> aanOwners(nWorkers);
    auto fnScan = [&](std::size_t nWorker) {
        // Each worker writes its own element, so no lock is needed. For 1000 packages and 3
        // workers the runs are 0 to 333, 333 to 666 and 666 to 1000, end excluded, with no gap or
        // overlap.
        aanOwners[nWorker] = OwnersAmong(search, astrKeys.size(), nPackages * nWorker / nWorkers,
                                         nPackages * (nWorker + 1) / nWorkers);
    };
    std::vector<std::thread> aThreads;
    for (std::size_t nWorker = 1; nWorker < nWorkers; ++nWorker) {
        try {
            aThreads.emplace_back(fnScan, nWorker);
        } catch (const std::system_error&) {
            // When no thread can be started, this one does the run itself, so no package is
            // skipped.
            fnScan(nWorker);
        }
    }
    fnScan(0);
    for (std::thread& thread : aThreads)
        thread.join();

    // The first run with an owner holds the first owner in the status file's order.
    bool bNewOwner = false;
    for (std::size_t nKey = 0; nKey < astrKeys.size(); ++nKey) {
        long nOwner = -1;
        for (std::size_t nWorker = 0; nWorker < nWorkers && nOwner < 0; ++nWorker)
            nOwner = aanOwners[nWorker][nKey];
        bNewOwner = bNewOwner || (nOwner >= 0 && !m_mapOwnerDetails.contains(nOwner));
        // -1 is kept too, so a path without an owner is not searched for again until the next
        // load. The key can be moved because the search holds its own copies.
        m_mapAnswers.emplace(std::move(astrKeys[nKey]), nOwner);
    }
    if (bNewOwner)
        ReadOwnerDetails(aLoaded);
}

void CDpkgDatabase::ReadOwnerDetails(const std::vector<DpkgPackage>& aLoaded) {
    std::vector<DpkgPackage> aReadAgain;
    if (aLoaded.empty()) {
        const WholeFile status = ReadWholeFile(m_strFolder + "/status");
        if (status.Succeeded())
            aReadAgain = ParseDpkgStatus(status.m_strBytes);
    }
    // Binds to whichever vector was filled, without copying it.
    const std::vector<DpkgPackage>& aPackages = aLoaded.empty() ? aReadAgain : aLoaded;
    for (const auto& [strKey, nOwner] : m_mapAnswers) {
        if (nOwner < 0 || m_mapOwnerDetails.contains(nOwner))
            continue;
        const auto nIndex = static_cast<std::size_t>(nOwner);
        // A status file rewritten since the names were read is no longer
        // in their order; the owner then goes unnamed until the next load.
        if (nIndex < aPackages.size() && aPackages[nIndex].m_strName == m_astrPackageNames[nIndex])
            m_mapOwnerDetails.emplace(nOwner, aPackages[nIndex]);
    }
}

void CDpkgDatabase::FindOwners(const std::vector<std::string>& astrPaths) {
    std::lock_guard lock(m_mutex);
    std::vector<DpkgPackage> aLoaded;
    // Without readable modification times nothing is answered, and earlier answers stay stored for
    // a later call.
    if (!LoadIfChanged(aLoaded))
        return;
    std::vector<std::string> astrKeys;
    astrKeys.reserve(astrPaths.size());
    for (const std::string& strPath : astrPaths)
        astrKeys.push_back(Normalized(strPath));
    AnswerFromLists(std::move(astrKeys), aLoaded);
}

bool CDpkgDatabase::FindOwner(const std::string& strPath, DpkgPackage& package) {
    std::lock_guard lock(m_mutex);
    std::vector<DpkgPackage> aLoaded;
    if (!LoadIfChanged(aLoaded))
        return false;
    const std::string strKey = Normalized(strPath);
    auto itAnswer = m_mapAnswers.find(strKey);
    if (itAnswer == m_mapAnswers.end()) {
        // aLoaded is passed on so that a load made by this very call also supplies the owner's
        // details, without a second read of the status file.
        AnswerFromLists({strKey}, aLoaded);
        itAnswer = m_mapAnswers.find(strKey);
    }
    // An empty path gets no entry from AnswerFromLists, so the look-up can still miss here.
    if (itAnswer == m_mapAnswers.end() || itAnswer->second < 0)
        return false;
    const auto itDetails = m_mapOwnerDetails.find(itAnswer->second);
    if (itDetails == m_mapOwnerDetails.end())
        return false;
    package = itDetails->second;
    return true;
}

} // namespace nivlor
