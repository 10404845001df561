/*
 * Fills a version record from the NIVLOR_OS environment variable and answers the two platform
 * questions from its platform id. The variable is read anew on each call and nothing is cached, so
 * the answers follow a change of the environment.
 */
#include "platform/win32/os_version.h"

#include <cstdlib>
#include <cstring>

namespace nivlor {

bool GetOsVersion(OsVersionInfo& info) {
    const char* pszForced = std::getenv("NIVLOR_OS");
    info = OsVersionInfo{};
    // Unset and empty count the same as "9x". The comparison is case-sensitive, so "NT" ends up in
    // the last branch.
    if (!pszForced || !*pszForced || std::strcmp(pszForced, "9x") == 0) {
        // What Windows 98 reports.
        info.m_dwMajorVersion = 4;
        info.m_dwMinorVersion = 10;
        info.m_dwBuildNumber = 1998;
        info.m_dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    } else if (std::strcmp(pszForced, "nt") == 0) {
        info.m_dwMajorVersion = 4;
        info.m_dwBuildNumber = 1381;
        info.m_dwPlatformId = VER_PLATFORM_WIN32_NT;
    } else {
        info.m_dwMajorVersion = 3;
        info.m_dwMinorVersion = 10;
        info.m_dwPlatformId = VER_PLATFORM_WIN32s;
    }
    return true;
}

bool IsWindowsNt() {
    OsVersionInfo info;
    return GetOsVersion(info) && info.m_dwPlatformId == VER_PLATFORM_WIN32_NT &&
           info.m_dwMajorVersion != 0;
}

bool IsWindows9x() {
    OsVersionInfo info;
    return GetOsVersion(info) && info.m_dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
           info.m_dwMajorVersion != 0;
}

} // namespace nivlor
