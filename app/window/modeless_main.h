// The frame of a main window over CModelessDialog: the tray icon, the status
// bar with its panes, the flat toolbar, menu prompts and tooltips, hiding in
// the tray instead of minimising, and the attack notification, which any
// thread may ask for and which is carried to the user-interface thread.
#pragma once

#include "app/common/modeless_dialog.h"
#include "app/window/system_tray.h"
#include "host/prompts.h"

#include <QLabel>
#include <QTimer>
#include <atomic>
#include <map>
#include <string>
#include <vector>

class QMenu;

namespace nivlor {

class CToolBarEx;

// The first user message number plus 10, the tray icon's callback message.
inline constexpr unsigned kTrayCallbackMessage = 0x040A;
// How often the frame updates its command states and status panes while idle.
inline constexpr int kIdleUpdateIntervalMs = 250;

class CModelessMain : public CModelessDialog {
    Q_OBJECT

public:
    // prompts shows "System tray not loaded"; fnTrayAvailable says whether
    // the desktop has a tray.
    CModelessMain(int nSizeMemoryId, IPrompts& prompts,
                  CSystemTray::TrayAvailability fnTrayAvailable);
    ~CModelessMain() override;

    // True while the window is hidden in the tray. Any thread may read it.
    bool IsHiddenInTray() const { return m_bHidden; }
    // Any thread: the tray tooltip "Attack from <host>" and the animation,
    // done on the user-interface thread while the window is still hidden.
    void PostAttackNotification(const std::string& strRemoteHost);

    CSystemTray& Tray() { return m_tray; }
    CToolBarEx* ToolBar() const { return m_pToolBar; }
    // The status bar's pane 0 text, and an indicator pane by id.
    QString PromptText() const;
    // What pane 0 shows when no menu item or button is pointed at; empty: "Ready".
    void SetIdlePrompt(const QString& strPrompt);
    QLabel* PaneText(int nPaneId) const;
    QLabel* PanePicture(int nPaneId) const;

public slots:
    // Command 40020: restores a hidden window, hides a shown one.
    void OnHideRestore();

protected:
    // Creation with the template already built as the central widget: the
    // tray icon, then the window's initialisation (size, status bar with the
    // panes, toolbar with the buttons, icon, centred).
    // templateSize: the template's client area, without the menu bar.
    bool CreateFrame(const QSize& templateSize, const std::vector<int>& anIndicators,
                     const std::vector<int>& anButtons);
    // Called by CreateFrame once the window has its template size and bars,
    // before the remembered size: the template's controls take their places.
    virtual void PlaceTemplateControls() {}
    void SetHiddenInTray(bool bHidden);

    // A command from the menu, the toolbar or the tray menu.
    virtual void OnCommand(int nId) = 0;
    // The command's state and text, read by every menu before it opens and
    // by the toolbar at each idle update.
    virtual bool IsCommandEnabled(int nId) const = 0;
    virtual QString CommandText(int nId, const QString& strText) const;
    // Hidden in the tray or minimised: the Hide command reads "Restore" and restores.
    bool IsOutOfSight() const;
    // The idle update: after the command states, the panes.
    virtual void UpdateStatusPanes() {}

    // Each item's state and text from the command table; connected to every
    // pop-up menu of the window, the tray menu among them.
    void UpdateMenu(QMenu* pMenu);
    void UpdateCommandUi();
    QAction* AddMenuCommand(QMenu* pMenu, const QString& strText, int nId);

    void changeEvent(QEvent* pEvent) override;
    bool event(QEvent* pEvent) override;

    IPrompts& m_prompts;

private:
    void OnAttackNotification(const std::string& strRemoteHost);
    void CreateStatusBar(const std::vector<int>& anIndicators);

    CSystemTray m_tray;
    std::atomic<bool> m_bHidden{false};
    CToolBarEx* m_pToolBar = nullptr;
    QLabel* m_pPrompt = nullptr;
    QString m_strIdlePrompt;
    std::map<int, QLabel*> m_panePictures;
    std::map<int, QLabel*> m_paneTexts;
    QTimer m_idleUpdate;
};

} // namespace nivlor
