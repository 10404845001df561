#include "console/console_mail.h"

#include "report/abuse_report.h"

namespace nivlor {

void MailEachAttackReport(CConsoleLogWindow& logWindow, std::FILE* pOutput) {
    // The attack report makes its last line the top line once all its lines
    // are written, so that is where a report ends. The mail goes out on the
    // monitor thread before the next frame is taken, one mail per report.
    logWindow.SetTopLineObserver([&logWindow, pOutput](int) {
        CAbuseReport report(logWindow);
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
