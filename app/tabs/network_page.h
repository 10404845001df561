// The Network tab: the log window, one list box (1000) in which the monitor
// writes its start-up lines and every attack report, with extended
// selection and a context menu of copy commands: the fixed items, grayed on
// an empty log, and for one selected line the items its label calls for.
#pragma once

#include "app/host/gui_log_window.h"

#include <QListWidget>
#include <QMenu>
#include <QWidget>
#include <memory>
#include <string>

namespace nivlor {

inline constexpr int IDC_LOG_LIST = 1000;

// The context menu's commands.
inline constexpr int ID_LOG_COPY_TIME = 1;
inline constexpr int ID_LOG_COPY_IP = 3;
inline constexpr int ID_LOG_COPY_DNS = 4;
inline constexpr int ID_LOG_COPY_PORTS = 7;
inline constexpr int ID_LOG_COPY = 40013;
inline constexpr int ID_LOG_COPY_ALL = 40014;
inline constexpr int ID_LOG_SELECT_ALL = 40015;
inline constexpr int ID_LOG_CLEAR = 40018;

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

    // The context menu as it stands now; each action's data is its command.
    std::unique_ptr<QMenu> MakeContextMenu();
    // Carries out a command of the menu; strLine is the current line when
    // the menu was made.
    void RunCommand(int nId, const std::string& strLine);
    // Places the text on the clipboard as plain single-byte text.
    static void CopyTextToClipboard(const std::string& strText);

private:
    void OnContextMenu(const QPoint& position);
    // The text of the line with the caret when exactly one line is selected, else empty.
    std::string SingleSelectedLine() const;

    QListWidget* m_pList;
    CGuiLogWindow m_logWindow;
};

} // namespace nivlor
