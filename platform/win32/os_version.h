// The operating-system test of the monitor thread. Linux counts as the
// Windows 95/98 family, where network monitoring runs. NIVLOR_OS=nt makes the
// system count as Windows NT, any other value but "9x" as neither.
#pragma once

#include "platform/win32/win32_types.h"

namespace nivlor {

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OsVersionInfo {
    DWORD m_dwMajorVersion = 0;
    DWORD m_dwMinorVersion = 0;
    DWORD m_dwBuildNumber = 0;
    DWORD m_dwPlatformId = 0;
};

// False when the version cannot be read.
bool GetOsVersion(OsVersionInfo& info);

// Each holds only when the version can be read and its major version is not 0.
bool IsWindowsNt();
bool IsWindows9x();

} // namespace nivlor
