#include "platform/proc/process_handle.h"

#include "platform/proc/pidfd.h"
#include "platform/win32/win32_errors.h"

#include <cerrno>
#include <csignal>
#include <utility>

namespace nivlor {

namespace {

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

bool CProcessHandle::Open(DWORD dwId, const ProcessIdentity& expected, DWORD& dwError) {
    Close();
    CFileDescriptor process(OpenPidfd(static_cast<pid_t>(dwId)));
    if (!process.IsOpen()) {
        dwError = Win32Error(errno);
        return false;
    }
    // Looked at after the pidfd is open: if the id names the expected
    // process now, the pidfd names it too.
    ProcessIdentity current;
    if (!ReadProcessIdentity(dwId, current)) {
        dwError = Win32Error(errno == ENOENT ? ESRCH : errno);
        return false;
    }
    if (!(current == expected)) {
        dwError = static_cast<DWORD>(ERROR_INVALID_PARAMETER);
        return false;
    }
    m_process = std::move(process);
    return true;
}

bool CProcessHandle::Terminate(DWORD& dwError) {
    if (!m_process.IsOpen() || SendSignalThroughPidfd(m_process.Get(), SIGKILL) != 0) {
        dwError = !m_process.IsOpen() ? static_cast<DWORD>(ERROR_INVALID_PARAMETER)
                                      : static_cast<DWORD>(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

void CProcessHandle::Close() {
    m_process.Reset(-1);
}

} // namespace nivlor
