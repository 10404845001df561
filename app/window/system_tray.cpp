/*
 * Wraps Qt's tray icon and its menu, and turns a menu choice or a double click into one
 * CommandChosen signal carrying a command id. CreateTrayIcon has to succeed first: until then
 * m_bEnabled is false, and tip and icon changes return false. An animation is a timer that asks
 * m_animation for a frame at each tick and passes it to ChangeIcon, while m_nSavedIcon keeps the
 * icon to put back at the end.
 */
#include "app/window/system_tray.h"

#include "app/shell/command_table.h"
#include "app/common/resource_pictures.h"
#include "app/common/shell_trace.h"

#include <QPixmap>

namespace nivlor {

namespace {

struct TrayMenuItem {
    const char* m_pszText; // null: a separator
    int m_nId;
};

// Menu 130, the tray menu's first pop-up.
constexpr TrayMenuItem kTrayMenu[] = {
    {"&Hide", ID_HIDE_RESTORE},
    {nullptr, 0},
    {"&Options", ID_FILE_OPTIONS},
    {"View log file", ID_VIEW_LOG_FILE},
    {nullptr, 0},
    {"About Nivlor", ID_APP_ABOUT},
    {"Exit", ID_APP_EXIT},
};

// The picture of an empty animation frame.
QIcon EmptyIcon() {
    // A new pixmap's contents are undefined, so it is filled before use.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

} // namespace

CSystemTray::CSystemTray(TrayAvailability fnTrayAvailable, QObject* pParent)
    : QObject(pParent), m_fnTrayAvailable(std::move(fnTrayAvailable)) {
    connect(&m_animationTimer, &QTimer::timeout, this, &CSystemTray::OnAnimationTimer);
}

CSystemTray::~CSystemTray() {
    DeleteTrayIcon();
}

bool CSystemTray::CreateTrayIcon(const std::string& strTip, int nIconId, int nId) {
    m_bEnabled = false;
    if (!m_fnTrayAvailable())
        return false;
    m_nId = nId;
    BuildMenu();
    m_pIcon = std::make_unique<QSystemTrayIcon>();
    // Qt's tray icon does not take ownership of its context menu. The menu stays with m_pMenu, and
    // the destructor drops the icon before the menu goes.
    m_pIcon->setContextMenu(m_pMenu.get());
    connect(m_pIcon.get(), &QSystemTrayIcon::activated, this, &CSystemTray::HandleTrayActivation);
    // Set before the icon and tip are given, because ChangeIcon and ChangeTip refuse to work while
    // it is false.
    m_bEnabled = true;
    ChangeIcon(nIconId);
    ChangeTip(strTip);
    m_pIcon->show();
    return true;
}

// May run twice, once from the frame's destructor and once from this class's own; the second call
// finds no icon. The menu is kept.
void CSystemTray::DeleteTrayIcon() {
    m_animationTimer.stop();
    if (m_pIcon)
        m_pIcon->hide();
    m_pIcon.reset();
    m_bEnabled = false;
}

bool CSystemTray::ChangeTip(const std::string& strTip) {
    if (!m_bEnabled)
        return false;
    const QString strCut = QString::fromLatin1(CutTrayTip(strTip).c_str());
    m_pIcon->setToolTip(strCut);
    qCDebug(lcShell).noquote() << "tray tooltip:" << strCut;
    return true;
}

QString CSystemTray::Tip() const {
    return m_pIcon ? m_pIcon->toolTip() : QString();
}

bool CSystemTray::ChangeIcon(int nIconId) {
    if (!m_bEnabled)
        return false;
    m_nCurrentIcon = nIconId;
    const QIcon icon = LoadIcon(nIconId);
    m_pIcon->setIcon(icon.isNull() ? EmptyIcon() : icon);
    return true;
}

bool CSystemTray::LoadAnimationIcons(int nFirstId, int nLastId) {
    return m_animation.LoadFrames(nFirstId, nLastId, &HasIcon);
}

bool CSystemTray::StartAnimation(int nStepMs, int nPeriodSeconds) {
    // Ending the old animation first puts its starting icon back, so the icon saved below is not a
    // frame of that animation.
    EndAnimation();
    m_animation.Start(nPeriodSeconds, CTrayAnimation::Clock::now());
    // CurrentIcon is -1 without a tray. Both -1 and 0 are saved as 0, meaning nothing to restore;
    // icon 5 is saved as 5.
    m_nSavedIcon = CurrentIcon() > 0 ? CurrentIcon() : 0;
    m_animationTimer.start(nStepMs);
    return m_animationTimer.isActive();
}

void CSystemTray::NextFrame() {
    const int nFrameId = m_animation.NextFrame();
    // A negative id means there is no frame to show, and the icon stays as it is.
    if (nFrameId >= 0)
        ChangeIcon(nFrameId);
}

void CSystemTray::EndAnimation() {
    m_animationTimer.stop();
    m_animation.Stop();
    if (m_nSavedIcon != 0)
        ChangeIcon(m_nSavedIcon);
    // Cleared so that a second EndAnimation leaves the icon alone.
    m_nSavedIcon = 0;
}

void CSystemTray::OnAnimationTimer() {
    int nFrameId = 0;
    if (!m_animation.Step(CTrayAnimation::Clock::now(), nFrameId)) {
        EndAnimation();
        return;
    }
    if (nFrameId >= 0)
        ChangeIcon(nFrameId);
}

// The choice is stored even when there is no menu yet, and BuildMenu applies it later. Separators
// count as positions: 0 is Hide, 1 the separator, 2 Options. When nothing matches, the menu has no
// default item.
bool CSystemTray::SetDefaultItem(int nItem, bool bByPosition) {
    m_nDefaultItem = nItem;
    m_bDefaultByPosition = bByPosition;
    if (!m_pMenu)
        return false;
    const QList<QAction*> aActions = m_pMenu->actions();
    QAction* pDefault = nullptr;
    for (int nPosition = 0; nPosition < aActions.size(); ++nPosition) {
        QAction* pAction = aActions[nPosition];
        if (bByPosition ? nPosition == nItem : pAction->data().toInt() == nItem)
            pDefault = pAction;
    }
    m_pMenu->setDefaultAction(pDefault);
    return true;
}

// Returns 0 for no command: a position outside the menu, or a separator, whose empty data reads as
// 0. HandleTrayActivation then emits nothing.
int CSystemTray::DefaultCommand() const {
    if (!m_bDefaultByPosition)
        return m_nDefaultItem;
    const QList<QAction*> aActions = m_pMenu ? m_pMenu->actions() : QList<QAction*>();
    if (m_nDefaultItem < 0 || m_nDefaultItem >= aActions.size())
        return 0;
    return aActions[m_nDefaultItem]->data().toInt();
}

void CSystemTray::HandleTrayActivation(QSystemTrayIcon::ActivationReason nReason) {
    // A right click opens the menu by itself: Qt shows the context menu.
    if (nReason != QSystemTrayIcon::DoubleClick || !m_bEnabled)
        return;
    if (const int nCommand = DefaultCommand())
        emit CommandChosen(nCommand);
}

void CSystemTray::BuildMenu() {
    m_pMenu = std::make_unique<QMenu>();
    m_pMenu->setObjectName(QStringLiteral("menu%1").arg(m_nId));
    for (const TrayMenuItem& item : kTrayMenu) {
        if (!item.m_pszText) {
            m_pMenu->addSeparator();
            continue;
        }
        QAction* pAction = m_pMenu->addAction(QString::fromLatin1(item.m_pszText));
        pAction->setData(item.m_nId);
        const int nId = item.m_nId;
        connect(pAction, &QAction::triggered, this, [this, nId] { emit CommandChosen(nId); });
    }
    // A new menu has no default action, so the stored choice is applied to it again.
    SetDefaultItem(m_nDefaultItem, m_bDefaultByPosition);
}

} // namespace nivlor
