/*
 * Maps errno values to Win32 error numbers, several to one where Win32 draws no distinction here,
 * with the caller's fallback for the rest.
 */
#include "platform/win32/win32_errors.h"

#include <cerrno>

namespace nivlor {

DWORD Win32ErrorOfErrno(int nErrno, DWORD dwOtherwise) {
    switch (nErrno) {
    case EPERM:
    case EACCES:
    case EROFS:
    case EISDIR: // as CreateFile of a folder
        return ERROR_ACCESS_DENIED;
    // POSIX also gives ENOENT for a missing parent folder.
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case ENOMEM:
    case ENOBUFS:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EAFNOSUPPORT: // no packet sockets
        return ERROR_NOT_SUPPORTED;
    default:
        return dwOtherwise;
    }
}

} // namespace nivlor
