// What the core asks of the main window: its log window, whether it is hidden
// in the tray, the tray notification of an attack and the prompts.
#pragma once

#include "host/attack_record.h"
#include "host/log_window.h"
#include "host/prompts.h"

#include <string>

namespace nivlor {

class CEvent;

class IMainWindowHost {
public:
    virtual ~IMainWindowHost() = default;
    virtual ILogWindow& GetLogWindow() = 0;
    virtual IPrompts& GetPrompts() = 0;
    // Read from the monitor thread without a lock.
    virtual bool IsHidden() const = 0;
    // Tooltip "Attack from <host>" and the tray animation, on the window's own thread.
    // The calls below the prompts come from the report thread (or, with none
    // running, the monitor thread), one at a time.
    virtual void NotifyAttack(const std::string& strRemoteHost) = 0;
    // Every report, once its lines are in the log window; on the report thread.
    virtual void AttackReported(const AttackRecord&) {}
    // Every summary of reports held back in a flood, once its line is in the
    // log window; on the report thread.
    virtual void ReportsHeldBack(const ReportSummary&) {}
    // Created unsignalled before the monitor thread starts; see the monitor thread.
    virtual CEvent& GetStopEvent() = 0;
    // The "AdapterName" setting as the window read it when it was created.
    virtual std::string GetAdapterName() const = 0;
};

} // namespace nivlor
