/*
 * Locates a Windows folder tree from environment variables and finds entries in it regardless of
 * case. GetSystemDirectory starts from GetWindowsDirectory, and both it and FindFileInFolder
 * search through FindEntry, differing in the predicate that accepts an entry. Nothing is cached,
 * so each call looks at the environment and the disk again, and failure is an empty string.
 */
#include "platform/win32/system_dirs.h"

#include <cstdlib>
#include <filesystem>
#include <strings.h>
#include <system_error>

namespace nivlor {

namespace {

namespace fs = std::filesystem;

// Merges unset with empty, so callers test only for empty.
std::string GetEnvironment(const char* pszName) {
    const char* pszValue = std::getenv(pszName);
    return pszValue ? pszValue : "";
}

// The error_code overload does not throw; a path that cannot be examined counts as no directory.
bool IsDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The entry of folder named like strName ignoring case, checked with isWanted.
template <typename Predicate>
std::string FindEntry(const std::string& strFolder, std::string strName, Predicate isWanted) {
    // Joining a path that starts with "/" would replace the folder instead of extending it.
    while (!strName.empty() && (strName.front() == '\\' || strName.front() == '/'))
        strName.erase(0, 1);
    if (strFolder.empty() || strName.empty())
        return "";
    fs::path exact = fs::path(strFolder) / strName;
    if (isWanted(exact))
        return exact.string();
    std::error_code error;
    fs::directory_iterator it(strFolder, error);
    if (error)
        return "";
    // The folder is walked once; its size bounds the loop.
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return "";
        const fs::path& candidate = it->path();
        // If several names differ only in case, the first accepted one in directory order wins,
        // and that order is unspecified.
        if (strcasecmp(candidate.filename().c_str(), strName.c_str()) == 0 && isWanted(candidate))
            return candidate.string();
    }
    return "";
}

} // namespace

// NIVLOR_WINDIR is returned without checking that it exists; only the Wine path is checked. With
// WINEPREFIX empty and HOME "/root" that path is "/root/.wine/drive_c/windows".
std::string GetWindowsDirectory() {
    std::string strWindows = GetEnvironment("NIVLOR_WINDIR");
    if (!strWindows.empty())
        return strWindows;
    std::string strPrefix = GetEnvironment("WINEPREFIX");
    if (strPrefix.empty()) {
        std::string strHome = GetEnvironment("HOME");
        if (strHome.empty())
            return "";
        strPrefix = strHome + "/.wine";
    }
    fs::path windows = fs::path(strPrefix) / "drive_c" / "windows";
    return IsDirectory(windows) ? windows.string() : "";
}

std::string GetSystemDirectory() {
    std::string strWindows = GetWindowsDirectory();
    if (strWindows.empty())
        return "";
    for (const char* pszName : {"system32", "system"}) {
        std::string strFound = FindEntry(strWindows, pszName, IsDirectory);
        if (!strFound.empty())
            return strFound;
    }
    return "";
}

std::string FindFileInFolder(const std::string& strFolder, const std::string& strName) {
    return FindEntry(strFolder, strName, [](const fs::path& path) {
        std::error_code error;
        return fs::is_regular_file(path, error);
    });
}

} // namespace nivlor
