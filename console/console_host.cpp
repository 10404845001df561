/*
 * Turns each attack report and each held-back summary into one flushed line of JSON when a JSON
 * stream was given. Attack reports, but not summaries, then go on to the observer if one is set.
 */
#include "console/console_host.h"

#include "console/attack_json.h"

#include <utility>

namespace nivlor {

CConsoleHost::CConsoleHost(IPrompts& prompts, std::string strAdapterName, std::FILE* pOutput,
                           std::FILE* pJsonOutput)
    : m_prompts(prompts), m_strAdapterName(std::move(strAdapterName)), m_logWindow(pOutput),
      m_pJsonOutput(pJsonOutput) {}

void CConsoleHost::AttackReported(const AttackRecord& record) {
    if (m_pJsonOutput) {
        // The newline is joined to the record first, so one fwrite carries the complete line.
        const std::string strLine = FormatAttackJson(record) + "\n";
        std::fwrite(strLine.data(), 1, strLine.size(), m_pJsonOutput);
        std::fflush(m_pJsonOutput);
    }
    if (m_fnReportObserver)
        m_fnReportObserver(record);
}

void CConsoleHost::ReportsHeldBack(const ReportSummary& summary) {
    if (m_pJsonOutput) {
        const std::string strLine = FormatSummaryJson(summary) + "\n";
        std::fwrite(strLine.data(), 1, strLine.size(), m_pJsonOutput);
        std::fflush(m_pJsonOutput);
    }
}

} // namespace nivlor
