/*
 * Splits a process's stat line by position: the pid, the name, then numbered fields counted off
 * one blank at a time. Fields the record does not hold only advance the count. The result is true
 * when the converted numbers were well formed and the line reached the start time; after false the
 * record may be partly filled.
 */
#include "platform/proc/proc_stat.h"

#include <charconv>

namespace nivlor {

namespace {

// Field numbers of proc(5), counting the pid as 1 and the name as 2.
constexpr int kFieldState = 3;
constexpr int kFieldUserTime = 14;
constexpr int kFieldSystemTime = 15;
constexpr int kFieldNice = 19;
constexpr int kFieldStartTime = 22;
constexpr int kFieldPolicy = 41;

// The whole field must be a number that fits its type: "12x", an empty field and, for an unsigned
// type, "-1" fail.
template <typename Number> bool ParseNumber(std::string_view svField, Number& nValue) {
    const char* pEnd = svField.data() + svField.size();
    auto [pStop, error] = std::from_chars(svField.data(), pEnd, nValue);
    return error == std::errc() && pStop == pEnd;
}

} // namespace

bool ParseProcStat(std::string_view svText, ProcStat& stat) {
    stat = ProcStat{};
    // The name runs from the first "(" to the last ")".
    const std::size_t nOpen = svText.find(" (");
    const std::size_t nClose = svText.rfind(')');
    // nOpen is the blank, so the name starts at nOpen + 2; in "7 () S" nClose equals that and the
    // name is empty.
    if (nOpen == std::string_view::npos || nClose == std::string_view::npos || nClose < nOpen + 2 ||
        !ParseNumber(svText.substr(0, nOpen), stat.m_nPid))
        return false;
    stat.m_strName = svText.substr(nOpen + 2, nClose - nOpen - 2);

    std::string_view svRest = svText.substr(nClose + 1);
    // Raised before the switch, so the first field after the name counts as 3.
    int nField = kFieldState - 1;
    bool bNumbersRead = true;
    while (!svRest.empty() && nField < kFieldPolicy) {
        if (svRest.front() != ' ')
            return false;
        svRest.remove_prefix(1);
        const std::size_t nEnd = svRest.find_first_of(" \n");
        std::string_view svField = svRest.substr(0, nEnd);
        svRest.remove_prefix(nEnd == std::string_view::npos ? svRest.size() : nEnd);
        // Emptying the rest at the newline ends the loop before the check for a blank can fail on
        // it.
        if (!svRest.empty() && svRest.front() == '\n')
            svRest = {};
        ++nField;
        switch (nField) {
        case kFieldState:
            if (svField.size() != 1)
                return false;
            stat.m_chState = svField.front();
            break;
        case kFieldUserTime:
            bNumbersRead = bNumbersRead && ParseNumber(svField, stat.m_nUserTicks);
            break;
        case kFieldSystemTime:
            bNumbersRead = bNumbersRead && ParseNumber(svField, stat.m_nSystemTicks);
            break;
        case kFieldNice:
            bNumbersRead = bNumbersRead && ParseNumber(svField, stat.m_nNice);
            break;
        case kFieldStartTime:
            bNumbersRead = bNumbersRead && ParseNumber(svField, stat.m_nStartTicks);
            break;
        case kFieldPolicy:
            bNumbersRead = bNumbersRead && ParseNumber(svField, stat.m_nPolicy);
            break;
        }
    }
    return bNumbersRead && nField >= kFieldStartTime;
}

} // namespace nivlor
