// The main window: the toolbar, the tab sheet with the Network, Registry,
// Process and Netstat pages, the folder-tab strip that switches them and the
// status bar; its commands come from its menu, its toolbar and the tray
// menu. It starts the monitor thread and stops it when it closes.
//
// The monitor thread reaches it only as IMainWindowHost: lines for the log
// window and message boxes, run on the user-interface thread; the hidden
// flag; the attack notification, posted to that thread.
#pragma once

#include "app/shell/command_table.h"
#include "app/window/modeless_main.h"
#include "app/shell/status_panes.h"
#include "host/main_window_host.h"
#include "platform/win32/event.h"
#include "platform/net/snmp.h"

#include <QCoreApplication>
#include <functional>
#include <string>

namespace nivlor {

class CFolderTabCtrl;
class CMainSheet;

inline constexpr int IDD_MAIN_DIALOG = 102;
inline constexpr int IDC_FOLDER_TAB = 1006;

// What the window asks of the program around it.
struct MainWindowServices {
    // The Netstat tab asks this machine's own MIB-II agent unless told otherwise.
    MainWindowServices();

    // Every message box of the window and of the core.
    IPrompts* m_pPrompts = nullptr;
    // Loads the monitor settings and starts the monitor thread on the window;
    // the thread calls fnEnded, from its own thread, as its last act. Called
    // again, after m_fnStopMonitor, when the user restarts the monitoring.
    std::function<void(IMainWindowHost&, std::function<void()> fnEnded)> m_fnStartMonitor;
    // Asks the monitor thread to stop and returns once it has ended.
    std::function<void()> m_fnStopMonitor;
    // The MIB-II agent of the Netstat tab.
    SnmpExtensionLoader m_fnLoadNetstatAgent;
    CSystemTray::TrayAvailability m_fnTrayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    // The last step of the close: ends the message loop with exit code 0.
    std::function<void()> m_fnQuit = [] { QCoreApplication::exit(0); };
};

class CWndListDlg : public CModelessMain, public IMainWindowHost {
    Q_OBJECT

public:
    // Construction: before any window, with the first-run message when no
    // adapter has been chosen, the stop event and the command states.
    explicit CWndListDlg(MainWindowServices services);
    ~CWndListDlg() override;

    // Creates the window, shows it or leaves it in the tray ("RunMinimized"),
    // and starts the monitor thread. False when the window could not be made.
    bool Start();

    // IMainWindowHost, for any thread.
    ILogWindow& GetLogWindow() override;
    IPrompts& GetPrompts() override { return m_prompts; }
    bool IsHidden() const override { return IsHiddenInTray(); }
    void NotifyAttack(const std::string& strRemoteHost) override;
    CEvent& GetStopEvent() override { return m_stopEvent; }
    std::string GetAdapterName() const override { return m_strAdapterName; }

    // Brings the window and any dialog it has open to the front, as a second
    // start asks; a window hidden in the tray stays hidden, its dialogs come.
    void ActivateForSecondStart();

    // Stops the monitor thread, waiting for it, and starts it again on the
    // adapter stored now; the new start's lines follow in the log window.
    void RestartMonitor();

    CMainSheet* Sheet() const { return m_pSheet; }
    CFolderTabCtrl* FolderTabs() const { return m_pFolderTabs; }
    const MainWindowFlags& Flags() const { return m_flags; }
    bool IsResolveOn() const { return m_bResolve; }
    // Whether a command is enabled now, as its menu items and button show it.
    bool IsCommandEnabled(int nId) const override;

public slots:
    void OnCommand(int nId) override;
    // The folder-tab strip chose a page.
    void OnTabChanged(int nCode, int nTab);
    // Ctrl+Tab and Ctrl+PgDn (1), Ctrl+Shift+Tab and Ctrl+PgUp (-1): the
    // next or the previous tab, round from either end.
    void StepTab(int nStep);

protected:
    void PlaceTemplateControls() override;
    void UpdateStatusPanes() override;
    void OnClientSized() override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void BuildTemplate();
    void BuildMenu();
    void InitDialog();
    void ShowOptionsSheet();
    void ShowAboutBox();
    void ShowMailDialog();
    void OnResolve();
    void OnConnectedPc();
    void OnRefresh();
    void OnRemove();
    void StartMonitorThread();
    // On the user-interface thread once a monitor thread has ended.
    void OnMonitorEnded(int nRun);
    // Asks whether to restart the monitoring on the adapter the Options sheet stored.
    void OfferMonitorRestart();

    MainWindowServices m_services;
    std::string m_strAdapterName;
    MainWindowFlags m_flags;
    bool m_bResolve = false;
    bool m_bEstablished = false;
    CEvent m_stopEvent;
    CMainSheet* m_pSheet = nullptr;
    CFolderTabCtrl* m_pFolderTabs = nullptr;
    CBufferLight m_bufferLight;
    bool m_bClosing = false;
    // Exit was chosen while a dialog was open: the close goes on once it has shut.
    bool m_bExitPending = false;
    // The window's own dialogs between their opening and the end of their run.
    int m_nDialogsRunning = 0;
    // The count of monitor starts, so that the end of an earlier one is told apart.
    int m_nMonitorRun = 0;
};

} // namespace nivlor
