// The Win32 error numbers the program gives and compares, and the one
// translation of an errno into them.
//
// Each number has the type of the calls that return it, as in Win32: the
// registry's functions return LONG, the capture device and the system calls
// DWORD. A number both give is a LONG; it becomes a DWORD without a cast
// wherever a DWORD is set or compared.
#pragma once

#include "platform/win32/win32_types.h"

namespace nivlor {

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr LONG ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_OPEN_FAILED = 110;
inline constexpr LONG ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;

// The Win32 number that stands for nErrno, dwOtherwise for an errno without
// one here. A caller that tells fewer errnos apart, or one of them otherwise,
// decides so before it asks.
DWORD Win32ErrorOfErrno(int nErrno, DWORD dwOtherwise);

} // namespace nivlor
