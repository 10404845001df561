// The running processes as the Process tab asks for them, a view over the
// process table: the ids, a process's program file, its priority class, the
// Windows version it expects and its times.
#pragma once

#include "platform/proc/proc_stat.h"
#include "platform/win32/win32_types.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace nivlor {

inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
inline constexpr DWORD IDLE_PRIORITY_CLASS = 0x40;
inline constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;
inline constexpr DWORD REALTIME_PRIORITY_CLASS = 0x100;

struct ProcessTimes {
    std::time_t m_creationTime = 0;
    // In 100-nanosecond units, as Windows counts them.
    std::uint64_t m_nKernelTime = 0;
    std::uint64_t m_nUserTime = 0;
};

class CProcessList {
public:
    // The ids of the running processes in ascending order; false when /proc
    // cannot be read or its listing breaks off.
    bool TakeSnapshot(std::vector<DWORD>& adwIds) const;
    // True for the program's own id, for ids 0 and 2, and for every process
    // whose details and program file this user may read.
    bool IsAccessible(DWORD dwId) const;
    // The full file name of the process's program. Kernel threads have none;
    // where the system counts as Windows NT, id 0 is "System Idle Process"
    // and id 2 "System" when their program cannot be read.
    bool GetFileName(DWORD dwId, std::string& strFileName) const;
    // From the scheduling policy and nice value; 0 when it cannot be read.
    DWORD GetPriorityClass(DWORD dwId) const;
    // The Windows version (major in the high word) a Windows program expects;
    // 0 for every other program.
    DWORD GetExpectedVersion(DWORD dwId) const;
    bool GetTimes(DWORD dwId, ProcessTimes& times) const;

    // The same from what was read already: a process's stat line, read once
    // for both, and its program's file name, shared by its processes.
    static DWORD PriorityClassOf(const ProcStat& stat);
    static DWORD ExpectedVersionOf(const std::string& strFileName);
    bool TimesOf(const ProcStat& stat, ProcessTimes& times) const;

private:
    // When the system started, read at the first need: it does not change.
    mutable std::time_t m_bootTime = 0;
};

} // namespace nivlor
