// The Network tab: the log window, one list box (1000) in which the monitor
// writes its start-up lines and every attack report.
#pragma once

#include "app/gui_log_window.h"

#include <QListWidget>
#include <QWidget>

namespace nivlor {

inline constexpr int IDC_LOG_LIST = 1000;

class CNetworkPage : public QWidget {
    Q_OBJECT

public:
    explicit CNetworkPage(QWidget* pParent = nullptr);

    ILogWindow& GetLogWindow() { return m_logWindow; }
    QListWidget* ListBox() const { return m_pList; }
    // The first activation: the Clear command becomes enabled.
    void InitPage();
    // Empties the log; the next report mail starts with the first line after it.
    void ClearLog();

private:
    QListWidget* m_pList;
    CGuiLogWindow m_logWindow;
};

} // namespace nivlor
