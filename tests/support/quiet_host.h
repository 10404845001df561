// A main window for long runs (benchmarks, fuzz targets) that keeps nothing:
// log lines are counted, not kept, so a long run does not fill memory, and
// every question is refused, so nothing on this machine is ever changed.
#pragma once

#include "host/main_window_host.h"
#include "platform/win32/event.h"

#include <string>
#include <utility>

namespace nivlor::test {

class CCountingLogWindow : public ILogWindow {
public:
    int AppendLine(const std::string&) override { return m_nLines++; }
    void SetTopLine(int) override {}
    int GetLineCount() const override { return m_nLines; }
    std::string GetLineText(int) const override { return ""; }
    void Clear() override { m_nLines = 0; }

private:
    int m_nLines = 0;
};

class CRefusingPrompts : public IPrompts {
public:
    MessageResult MessageBox(const std::string&, const std::string&, MessageButtons buttons,
                             MessageIcon, bool) override {
        if (buttons == MessageButtons::Ok)
            return MessageResult::Ok;
        return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Cancel;
    }
    AlertDialogAnswer RunAlertDialog(const std::string&) override {
        return AlertDialogAnswer::Continue;
    }
    DisinfectDialogAnswer RunDisinfectDialog(const std::string&) override {
        return DisinfectDialogAnswer::Cancel;
    }
};

class CQuietHost : public IMainWindowHost {
public:
    explicit CQuietHost(bool bHidden = false, std::string strAdapterName = "")
        : m_bHidden(bHidden), m_strAdapterName(std::move(strAdapterName)) {}

    ILogWindow& GetLogWindow() override { return m_log; }
    IPrompts& GetPrompts() override { return m_prompts; }
    bool IsHidden() const override { return m_bHidden; }
    void NotifyAttack(const std::string&) override {}
    CEvent& GetStopEvent() override { return m_stopEvent; }
    std::string GetAdapterName() const override { return m_strAdapterName; }

private:
    CCountingLogWindow m_log;
    CRefusingPrompts m_prompts;
    const bool m_bHidden;
    const std::string m_strAdapterName;
    CEvent m_stopEvent;
};

} // namespace nivlor::test
