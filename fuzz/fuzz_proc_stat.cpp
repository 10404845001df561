// Any bytes as /proc/PID/stat: a line that reads, written out again with the
// fields it gave, reads back the same.
#include "platform/proc/proc_stat.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    const std::string_view svText(reinterpret_cast<const char*>(pbData), cbData);
    nivlor::ProcStat stat;
    if (!nivlor::ParseProcStat(svText, stat))
        return 0;
    // Fields 3 to 41 of proc(5), the ones read in their places, the rest 0.
    std::string strLine =
        std::to_string(stat.m_nPid) + " (" + stat.m_strName + ") " + stat.m_chState;
    for (int nField = 4; nField <= 41; ++nField) {
        std::string strField = "0";
        if (nField == 14)
            strField = std::to_string(stat.m_nUserTicks);
        else if (nField == 15)
            strField = std::to_string(stat.m_nSystemTicks);
        else if (nField == 19)
            strField = std::to_string(stat.m_nNice);
        else if (nField == 22)
            strField = std::to_string(stat.m_nStartTicks);
        else if (nField == 41)
            strField = std::to_string(stat.m_nPolicy);
        strLine += " " + strField;
    }
    strLine += "\n";
    nivlor::ProcStat back;
    if (!nivlor::ParseProcStat(strLine, back) || back.m_nPid != stat.m_nPid ||
        back.m_strName != stat.m_strName || back.m_chState != stat.m_chState ||
        back.m_nUserTicks != stat.m_nUserTicks || back.m_nSystemTicks != stat.m_nSystemTicks ||
        back.m_nNice != stat.m_nNice || back.m_nStartTicks != stat.m_nStartTicks ||
        back.m_nPolicy != stat.m_nPolicy)
        std::abort();
    return 0;
}
