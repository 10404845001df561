#include "platform/proc/process_handle.h"

#include "platform/win32/win32_errors.h"

#include <cerrno>
#include <csignal>

namespace nivlor {

namespace {

// OpenProcess's numbers: a process that is gone is a bad parameter, a want
// of resources says so, anything else is a denial.
DWORD Win32Error(int nErrno) {
    switch (nErrno) {
    case ESRCH:
    case EINVAL:
        return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return Win32ErrorOfErrno(nErrno, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    default:
        return static_cast<DWORD>(ERROR_ACCESS_DENIED);
    }
}

} // namespace

bool CProcessHandle::Open(DWORD dwId, const ProcessEntry& expected, DWORD& dwError) {
    Close();
    // A process is opened by its program file too: one listed without it (a
    // kernel thread, one that ended while it was read) is never opened.
    if (static_cast<DWORD>(expected.m_nProcessId) != dwId || expected.m_strExeFile.empty()) {
        dwError = static_cast<DWORD>(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (const int nErrno = m_process.Open(expected)) {
        dwError = Win32Error(nErrno);
        return false;
    }
    return true;
}

bool CProcessHandle::Terminate(DWORD& dwError) {
    if (!m_process.IsOpen() || m_process.Signal(SIGKILL) != 0) {
        dwError = !m_process.IsOpen() ? static_cast<DWORD>(ERROR_INVALID_PARAMETER)
                                      : static_cast<DWORD>(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

void CProcessHandle::Close() {
    m_process.Close();
}

} // namespace nivlor
