#include "console/console_mail.h"

#include "report/abuse_report.h"

namespace nivlor {

void MailEachAttackReport(CConsoleHost& host, std::FILE* pOutput) {
    // On the monitor thread, before the next frame is taken: one mail per
    // report, and the report's lines are all in the log by now.
    host.SetReportObserver([&host, pOutput](const AttackRecord&) {
        CAbuseReport report(host.GetLogWindow());
        // Nobody has seen or typed these values: a recipient derived from
        // one attack must not become the recipient of the next.
        report.OnSend(
            [pOutput](const std::string& strLine) {
                std::fprintf(pOutput, "%s\n", strLine.c_str());
                std::fflush(pOutput);
            },
            MailValues::LeaveStored);
    });
}

} // namespace nivlor
