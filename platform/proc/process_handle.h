// A process opened to be ended, standing in for OpenProcess with the
// terminate right and TerminateProcess. The handle is a pidfd: it names the
// process itself, not its id, so once it is open a signal can never reach a
// later process that was given the same id.
#pragma once

#include "platform/files/file_descriptor.h"
#include "platform/proc/process_list.h"
#include "platform/win32/win32_types.h"

namespace nivlor {

class CProcessHandle {
public:
    CProcessHandle() = default;
    CProcessHandle(const CProcessHandle&) = delete;
    CProcessHandle& operator=(const CProcessHandle&) = delete;

    // Opens process dwId when it is still the process expected names (same
    // start time and program file). False with the Win32 error: 87 when no
    // such process runs any more, 5 when it may not be opened.
    bool Open(DWORD dwId, const ProcessIdentity& expected, DWORD& dwError);
    // Ends the process at once (SIGKILL: it cannot choose an exit code). False
    // with the Win32 error, 5 when it may not be ended or has ended already.
    bool Terminate(DWORD& dwError);
    void Close();

private:
    CFileDescriptor m_process;
};

} // namespace nivlor
