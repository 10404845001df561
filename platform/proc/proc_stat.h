// One process's line of /proc/PID/stat: "1234 (name) S 1 ...", the name in
// parentheses (it may hold blanks and parentheses itself), then fields
// separated by blanks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nivlor {

struct ProcStat {
    std::uint32_t m_nPid = 0;
    std::string m_strName;
    char m_chState = '?';
    // Processor time in user and in kernel mode, in clock ticks.
    std::uint64_t m_nUserTicks = 0;
    std::uint64_t m_nSystemTicks = 0;
    // -20 to 19.
    int m_nNice = 0;
    // Clock ticks from the system's start to the process's.
    std::uint64_t m_nStartTicks = 0;
    // SCHED_OTHER, SCHED_FIFO ...; 0 when the line is too short to hold it.
    std::uint32_t m_nPolicy = 0;
};

// False when the text is no stat line (the fields up to the start time are
// required, the policy is not).
bool ParseProcStat(std::string_view svText, ProcStat& stat);

} // namespace nivlor
