// The quarantine folder "Infected" in the work folder: a trojan's program
// file is moved there under a numbered name, and its companion files beside
// it are deleted.
#include "disinfect/signature_file.h"
#include "platform/files/file_move.h"
#include "platform/win32/system_dirs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nivlor {

namespace {

constexpr const char* kInfectedFolder = "Infected";
// The highest number that three digits hold; ".999" and its terminating zero fit the eight bytes
// of szExtension.
constexpr int kMaxInfectedNumber = 999;
// Malware waits there: only the user may look in.
constexpr mode_t kInfectedFolderMode = 0700;

// Bare file names, looked up later in the folder the trojan was moved from. A kind not listed,
// such as kKindBackOrifice2000, has none.
std::vector<const char*> CompanionFiles(std::int32_t nKind) {
    switch (nKind) {
    case kKindNetBus1:
        return {"keyhook.dll"};
    case kKindNetBus2Pro:
        return {"nbhelp.dll", "log.txt"};
    case kKindBackOrifice:
        return {"windll.dll"};
    default:
        return {};
    }
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// lstat, so that a dangling link counts as taken too.
bool NameIsFree(const std::string& strPath) {
    // Only ENOENT proves a name free. Any other error, such as a folder that may not be searched,
    // counts as taken.
    struct stat st;
    return lstat(strPath.c_str(), &st) != 0 && errno == ENOENT;
}

} // namespace

FileNameParts CSignatureFile::SplitFileName(const std::string& strPath) {
    // Walks back to just after the last separator: "/tmp/a.exe" is cut at 5 into "/tmp/" and
    // "a.exe". With no separator the cut reaches 0 and the folder is empty.
    std::size_t nCut = strPath.size();
    while (nCut > 0 && !IsSeparator(strPath[nCut - 1]))
        --nCut;
    return {strPath.substr(0, nCut), strPath.substr(nCut)};
}

bool CSignatureFile::MakeUniqueInfectedName(std::string& strPath) {
    const FileNameParts parts = SplitFileName(strPath);
    // A leading dot starts a hidden file's name, not an extension.
    const std::size_t nDot = parts.m_strFileName.rfind('.');
    // Only the last extension is replaced: "server.exe" becomes "server.000" and "a.tar.gz"
    // becomes "a.tar.000", while ".profile" is kept whole and becomes ".profile.000".
    const std::string strBase = nDot == std::string::npos || nDot == 0
                                    ? parts.m_strFileName
                                    : parts.m_strFileName.substr(0, nDot);
    for (int nNumber = 0; nNumber <= kMaxInfectedNumber; ++nNumber) {
        char szExtension[8];
        std::snprintf(szExtension, sizeof szExtension, ".%03d", nNumber);
        std::string strCandidate = parts.m_strFolder + strBase + szExtension;
        // This looks at the name but does not reserve it, so the caller must still move without
        // replacing.
        if (NameIsFree(strCandidate)) {
            strPath = std::move(strCandidate);
            return true;
        }
    }
    return false;
}

bool CSignatureFile::MakeInfectedFolder(std::string& strFolder, std::string& strWhy) {
    std::error_code error;
    strFolder = std::filesystem::current_path(error).string();
    if (error || strFolder.empty()) {
        strWhy = "the work folder cannot be found: " + error.message();
        return false;
    }
    // The root folder already ends in a separator; other paths need one before the folder's name.
    if (!IsSeparator(strFolder.back()))
        strFolder += '/';
    strFolder += kInfectedFolder;
    // The error is saved before stat can overwrite errno. EEXIST is normal when the folder is left
    // from an earlier removal, so stat decides whether there is a usable folder, and the saved
    // error only words the message.
    const int nMade = mkdir(strFolder.c_str(), kInfectedFolderMode) == 0 ? 0 : errno;
    struct stat st;
    if (stat(strFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        strWhy = "cannot make the folder " + strFolder + ": " +
                 (nMade == EEXIST ? "something else has its name" : std::strerror(nMade));
        return false;
    }
    return true;
}

bool CSignatureFile::MoveIntoInfectedFolder(const std::string& strPath, std::string& strNewName,
                                            std::string& strWhy) {
    std::string strFolder;
    if (!MakeInfectedFolder(strFolder, strWhy))
        return false;
    std::string strTarget = strFolder + "/" + SplitFileName(strPath).m_strFileName;
    if (!MakeUniqueInfectedName(strTarget)) {
        strWhy = "every name from .000 to .999 is taken in " + strFolder;
        return false;
    }
    // The result is 0 on success and otherwise an errno value, which strerror turns into words.
    if (const int nMoved = MoveFileWithoutReplacing(strPath, strTarget)) {
        strWhy = "cannot move it to " + strTarget + ": " + std::strerror(nMoved);
        return false;
    }
    // Set only after the move, so on failure the caller's strNewName is untouched.
    strNewName = SplitFileName(strTarget).m_strFileName;
    return true;
}

bool CSignatureFile::MoveToInfected(const std::string& strPath, std::int32_t nKind,
                                    std::string& strNewName, std::string& strWhy) {
    // The companions are deleted only once the program file is in quarantine; after a failed move
    // they all stay.
    if (!MoveIntoInfectedFolder(strPath, strNewName, strWhy))
        return false;
    const FileNameParts parts = SplitFileName(strPath);
    for (const char* pszCompanion : CompanionFiles(nKind)) {
        const std::string strCompanion = FindFileInFolder(parts.m_strFolder, pszCompanion);
        // The result does not depend on this deletion: the program file has been moved by now, and
        // that is what true reports.
        if (!strCompanion.empty())
            unlink(strCompanion.c_str());
    }
    return true;
}

} // namespace nivlor
