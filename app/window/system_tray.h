// The program's one tray icon: its tooltip and icon, the tray menu with its
// default item, the double click that runs the default command, and the
// animation of an attack shown while the main window is hidden. Qt's tray
// icon talks to the desktop; this class keeps the rules of the program's own.
#pragma once

#include "app/shell/tray_animation.h"

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

namespace nivlor {

// The icon id, which is also the tray menu's id.
inline constexpr int IDR_TRAYICON = 130;
// The icons an attack animates, and the step of the animation.
inline constexpr int IDI_ANIMATION_FIRST = 102;
inline constexpr int IDI_ANIMATION_LAST = 114;
inline constexpr int kAttackAnimationStepMs = 50;

class CSystemTray : public QObject {
    Q_OBJECT

public:
    // Whether the desktop has a tray to show icons in.
    using TrayAvailability = std::function<bool()>;

    explicit CSystemTray(TrayAvailability fnTrayAvailable = &QSystemTrayIcon::isSystemTrayAvailable,
                         QObject* pParent = nullptr);
    ~CSystemTray() override;

    // Adds the icon with its tooltip and builds the tray menu numbered nId.
    // False, and every later call does nothing, when the desktop has no tray.
    bool CreateTrayIcon(const std::string& strTip, int nIconId, int nId);
    bool IsEnabled() const { return m_bEnabled; }
    void DeleteTrayIcon();

    // Cut to the 63 characters the tooltip holds.
    bool ChangeTip(const std::string& strTip);
    QString Tip() const;
    // An icon number; 0 shows no picture.
    bool ChangeIcon(int nIconId);
    // The icon number shown, -1 when not enabled.
    int CurrentIcon() const { return m_bEnabled ? m_nCurrentIcon : -1; }

    bool LoadAnimationIcons(int nFirstId, int nLastId);
    // Ends a running animation, starts at frame 0 and shows a frame every step.
    bool StartAnimation(int nStepMs, int nPeriodSeconds);
    void NextFrame();
    // Stops the timer and shows the icon the animation started from again.
    void EndAnimation();
    bool IsAnimating() const { return m_animationTimer.isActive(); }

    // The menu item run by a double click: a position in the menu or a command id.
    bool SetDefaultItem(int nItem, bool bByPosition);
    // The tray menu; the main window sets its items' states before it opens.
    QMenu* Menu() const { return m_pMenu.get(); }
    // What a click on the icon does.
    void HandleTrayActivation(QSystemTrayIcon::ActivationReason nReason);

signals:
    // A command chosen in the tray menu or run by a double click.
    void CommandChosen(int nId);

private:
    void OnAnimationTimer();
    void BuildMenu();
    int DefaultCommand() const;

    TrayAvailability m_fnTrayAvailable;
    std::unique_ptr<QSystemTrayIcon> m_pIcon;
    std::unique_ptr<QMenu> m_pMenu;
    bool m_bEnabled = false;
    int m_nId = 0;
    int m_nCurrentIcon = 0;
    // The icon shown before the animation began; 0 when none.
    int m_nSavedIcon = 0;
    CTrayAnimation m_animation;
    QTimer m_animationTimer;
    int m_nDefaultItem = 0;
    bool m_bDefaultByPosition = true;
};

} // namespace nivlor
