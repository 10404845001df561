#include "platform/process_handle.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace nivlor {

namespace {

// Called through syscall: the C library's own header of this version lacks
// the C linkage that C++ needs.
int OpenPidFd(pid_t nPid) {
    return static_cast<int>(syscall(SYS_pidfd_open, nPid, 0));
}

int SendSignal(int nPidFd, int nSignal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, nPidFd, nSignal, nullptr, 0));
}

DWORD Win32Error(int nErrno) {
    switch (nErrno) {
    case ESRCH:
    case EINVAL:
        return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    case EMFILE:
    case ENFILE:
        return 4; // ERROR_TOO_MANY_OPEN_FILES
    case ENOMEM:
        return 8; // ERROR_NOT_ENOUGH_MEMORY
    default:
        return static_cast<DWORD>(ERROR_ACCESS_DENIED);
    }
}

} // namespace

CProcessHandle::~CProcessHandle() {
    Close();
}

bool CProcessHandle::Open(DWORD dwId, const ProcessIdentity& expected, DWORD& dwError) {
    Close();
    const int nPidFd = OpenPidFd(static_cast<pid_t>(dwId));
    if (nPidFd < 0) {
        dwError = Win32Error(errno);
        return false;
    }
    // Looked at after the pidfd is open: if the id names the expected
    // process now, the pidfd names it too.
    ProcessIdentity current;
    if (!ReadProcessIdentity(dwId, current)) {
        dwError = Win32Error(errno == ENOENT ? ESRCH : errno);
        close(nPidFd);
        return false;
    }
    if (!(current == expected)) {
        dwError = static_cast<DWORD>(ERROR_INVALID_PARAMETER);
        close(nPidFd);
        return false;
    }
    m_nPidFd = nPidFd;
    return true;
}

bool CProcessHandle::Terminate(DWORD& dwError) {
    if (m_nPidFd < 0 || SendSignal(m_nPidFd, SIGKILL) != 0) {
        dwError = m_nPidFd < 0 ? static_cast<DWORD>(ERROR_INVALID_PARAMETER)
                               : static_cast<DWORD>(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

void CProcessHandle::Close() {
    if (m_nPidFd >= 0)
        close(m_nPidFd);
    m_nPidFd = -1;
}

} // namespace nivlor
