// A process opened to be ended, standing in for OpenProcess with the
// terminate right and TerminateProcess: a view over the process table's
// CListedProcess, with its errno values as Win32 errors. Once open, a signal
// can never reach a later process that was given the same id.
#pragma once

#include "platform/proc/process_table.h"
#include "platform/win32/win32_types.h"

namespace nivlor {

class CProcessHandle {
public:
    CProcessHandle() = default;
    CProcessHandle(const CProcessHandle&) = delete;
    CProcessHandle& operator=(const CProcessHandle&) = delete;

    // Opens process dwId when it is still the process expected names (same
    // start time, name and program file; an entry without a program file
    // names none). False with the Win32 error: 87 when no such process runs
    // any more, 5 when it may not be opened.
    bool Open(DWORD dwId, const ProcessEntry& expected, DWORD& dwError);
    // Ends the process at once (SIGKILL: it cannot choose an exit code). False
    // with the Win32 error, 5 when it may not be ended or has ended already.
    bool Terminate(DWORD& dwError);
    void Close();

private:
    CListedProcess m_process;
};

} // namespace nivlor
