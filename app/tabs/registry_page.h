// The Registry tab: the registry monitor's recorded state as a two-column
// tree (list 346), one row per watched location with its items, or
// "empty..." under a location that records none. The page runs the
// monitor's one-second timer from its initialisation until the window
// closes; after each tick and each deletion the tree shows the monitor's rows.
#pragma once

#include "controls/tree_list_ctrl.h"
#include "host/prompts.h"
#include "inspect/registry_monitor.h"

#include <QTimer>
#include <QWidget>
#include <vector>

namespace nivlor {

inline constexpr int IDC_REGISTRY_LIST = 346;

class CRegistryPage : public QWidget {
    Q_OBJECT

public:
    // Loads the watch list; prompts asks the monitor's questions and must
    // outlive the page, as must pLogWindow, where a watched file passed over
    // is said (none: nowhere).
    explicit CRegistryPage(IPrompts& prompts, ILogWindow* pLogWindow = nullptr,
                           QWidget* pParent = nullptr);

    CTreeListCtrl* List() const { return m_pList; }
    // Columns, the recorded state, the tree, the services check; starts the timer.
    void InitPage();
    // Command 40046 on this tab, and the context menu's "&Delete".
    void DeleteSelectedEntry();
    // The window closes: the timer stops.
    void OnClose() { m_timer.stop(); }
    bool IsMonitorTimerActive() const { return m_timer.isActive(); }
    CRegistryMonitor& Monitor() { return m_monitor; }

private:
    void OnTimer();
    void OnContextMenu(const QPoint& position);
    // Shows the monitor's rows when they differ from those shown, keeping
    // which locations are open and the selected row.
    void ShowRows();
    // The selected item row's location and item, false for any other row.
    bool SelectedItem(std::string& strLocation, std::string& strItem, std::string& strValue) const;

    CTreeListCtrl* m_pList;
    CRegistryMonitor m_monitor;
    QTimer m_timer;
    std::vector<RegistryLocationRow> m_aShown;
};

} // namespace nivlor
