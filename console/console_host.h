// The main window of the console face: its log window prints to standard
// output, it is never hidden in a tray, and attack notifications have no
// tray to animate.
#pragma once

#include "console/console_log_window.h"
#include "host/main_window_host.h"
#include "platform/win32/event.h"

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

namespace nivlor {

class CConsoleHost : public IMainWindowHost {
public:
    // prompts must outlive the host. The log window's lines go to pOutput;
    // with pJsonOutput every report also goes there as one line of JSON.
    CConsoleHost(IPrompts& prompts, std::string strAdapterName, std::FILE* pOutput = stdout,
                 std::FILE* pJsonOutput = nullptr);

    ILogWindow& GetLogWindow() override { return m_logWindow; }
    IPrompts& GetPrompts() override { return m_prompts; }
    bool IsHidden() const override { return false; }
    // The report lines are already on standard output; nothing more to show.
    void NotifyAttack(const std::string&) override {}
    CEvent& GetStopEvent() override { return m_stopEvent; }
    std::string GetAdapterName() const override { return m_strAdapterName; }
    void AttackReported(const AttackRecord& record) override;
    void ReportsHeldBack(const ReportSummary& summary) override;

    // Runs after each report has been handled here, on the monitor thread.
    // Set it before the monitor thread starts.
    void SetReportObserver(std::function<void(const AttackRecord&)> fnObserver) {
        m_fnReportObserver = std::move(fnObserver);
    }

private:
    IPrompts& m_prompts;
    std::string m_strAdapterName;
    CConsoleLogWindow m_logWindow;
    std::FILE* m_pJsonOutput;
    std::function<void(const AttackRecord&)> m_fnReportObserver;
    CEvent m_stopEvent;
};

} // namespace nivlor
