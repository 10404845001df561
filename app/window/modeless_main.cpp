/*
 * Builds and runs the frame around a main window: tray icon, status bar, toolbar and the timer
 * that refreshes command states. Choices in the menus, the toolbar and the tray end in the derived
 * class's OnCommand, and their enabled states come from its IsCommandEnabled. The flag m_bHidden
 * ties the parts together: with the minimised state it decides between hiding and restoring, and
 * it alone lets an attack notification animate the tray. CreateFrame needs the central widget to
 * exist already, and starts the idle timer last.
 */
#include "app/window/modeless_main.h"

#include "app/shell/command_table.h"
#include "app/common/modal_dialog.h"
#include "app/common/resource_pictures.h"
#include "app/common/shell_trace.h"
#include "app/shell/status_panes.h"
#include "controls/tool_bar_ex.h"
#include "settings/settings.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>

namespace nivlor {

namespace {

// The width text is only measured, not shown, so a pane's minimum width follows the font in use.
struct PaneTemplate {
    int m_nId;
    const char* m_pszWidthText; // sets the pane's width
    const char* m_pszPicture;   // null: no picture
};

constexpr PaneTemplate kPaneTemplates[] = {
    {ID_INDICATOR_PACKETS, "       000000", "packets"},
    {ID_INDICATOR_BUFFERS, "      XX", "light_green"},
    {ID_INDICATOR_TIME, "  HH:MM", nullptr},
};

constexpr const char* kReady = "Ready";

} // namespace

// The timer is only set up here. Its slot calls pure virtual functions, so it is started in
// CreateFrame, when the derived object is complete.
CModelessMain::CModelessMain(int nSizeMemoryId, IPrompts& prompts,
                             CSystemTray::TrayAvailability fnTrayAvailable)
    : CModelessDialog(nSizeMemoryId), m_prompts(prompts), m_tray(std::move(fnTrayAvailable)),
      m_strIdlePrompt(QString::fromLatin1(kReady)) {
    connect(&m_tray, &CSystemTray::CommandChosen, this, &CModelessMain::OnCommand);
    m_idleUpdate.setInterval(kIdleUpdateIntervalMs);
    connect(&m_idleUpdate, &QTimer::timeout, this, &CModelessMain::UpdateCommandUi);
}

CModelessMain::~CModelessMain() {
    m_tray.DeleteTrayIcon();
}

bool CModelessMain::CreateFrame(const QSize& templateSize, const std::vector<int>& anIndicators,
                                const std::vector<int>& anButtons) {
    setWindowIcon(LoadIcon(IDR_MAINFRAME));
    // A missing tray is not fatal: the user is told and creation goes on. Code that would hide the
    // window must therefore test m_tray.IsEnabled() first.
    if (m_tray.CreateTrayIcon(kAppName, IDR_MAINFRAME, IDR_TRAYICON)) {
        // Position 0 is the Hide item, so a double click on the icon hides or restores the window.
        m_tray.SetDefaultItem(0, true);
        QMenu* pTrayMenu = m_tray.Menu();
        // The idle timer refreshes the toolbar only; the tray menu gets its states and the Hide or
        // Restore text at the moment it opens.
        connect(pTrayMenu, &QMenu::aboutToShow, this, [this, pTrayMenu] {
            UpdateMenu(pTrayMenu);
            QStringList astrItems;
            for (const QAction* pAction : pTrayMenu->actions())
                if (!pAction->isSeparator())
                    astrItems << pAction->text() + (pAction->isEnabled() ? QStringLiteral(" on")
                                                                         : QStringLiteral(" off"));
            qCDebug(lcShell).noquote() << "tray menu:" << astrItems.join(QStringLiteral(", "));
        });
        for (QAction* pAction : pTrayMenu->actions())
            if (!pAction->isSeparator())
                pAction->setStatusTip(
                    QString::fromLatin1(CommandStatusPrompt(pAction->data().toInt()).c_str()));
    } else {
        m_prompts.MessageBox("System tray not loaded", kAppName, MessageButtons::Ok,
                             MessageIcon::None);
    }

    CreateStatusBar(anIndicators);
    m_pToolBar = new CToolBarEx(this);
    m_pToolBar->setObjectName(QStringLiteral("toolbar"));
    m_pToolBar->LoadBitmap(&ToolbarPicture);
    m_pToolBar->SetButtons(anButtons);
    // An id for which the toolbar has no action is skipped.
    for (int nId : anButtons)
        if (QAction* pAction = m_pToolBar->Action(nId)) {
            pAction->setToolTip(QString::fromLatin1(CommandToolTip(nId).c_str()));
            pAction->setStatusTip(QString::fromLatin1(CommandStatusPrompt(nId).c_str()));
        }
    connect(m_pToolBar, &CToolBarEx::CommandChosen, this, &CModelessMain::OnCommand);
    addToolBar(Qt::TopToolBarArea, m_pToolBar);

    // The template size leaves out the menu bar, so its height is added: 540 by 306 with a menu
    // bar 22 high gives a window of 540 by 328.
    resize(templateSize.width(), templateSize.height() + menuBar()->sizeHint().height());
    // Forces the layout now, so that the central widget has its real size when
    // PlaceTemplateControls reads it.
    layout()->activate();
    PlaceTemplateControls();
    RestoreRememberedSize();
    if (const QScreen* pScreen = QGuiApplication::primaryScreen()) {
        // Centred after the remembered size is back, so it is the final size that is centred. A
        // 600 by 400 window on a free area of 1920 by 1080 starts at 660, 340.
        QRect frame = geometry();
        frame.moveCenter(pScreen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Gives the buttons and panes their first state at once instead of after the first timer
    // interval.
    UpdateCommandUi();
    m_idleUpdate.start();
    return true;
}

void CModelessMain::CreateStatusBar(const std::vector<int>& anIndicators) {
    QStatusBar* pBar = statusBar();
    pBar->setSizeGripEnabled(true);
    for (int nId : anIndicators) {
        // Id 0 stands for the prompt pane. Its stretch of 1 lets it take the width the indicator
        // panes leave over.
        if (nId == 0) {
            m_pPrompt = new QLabel(m_strIdlePrompt, pBar);
            m_pPrompt->setObjectName(QStringLiteral("pane0"));
            pBar->addWidget(m_pPrompt, 1);
            continue;
        }
        // An id without a template gets no pane, and PaneText then returns null for it.
        for (const PaneTemplate& pane : kPaneTemplates) {
            if (pane.m_nId != nId)
                continue;
            QWidget* pPane = new QWidget(pBar);
            pPane->setObjectName(QStringLiteral("pane%1").arg(nId));
            QHBoxLayout* pLayout = new QHBoxLayout(pPane);
            pLayout->setContentsMargins(2, 0, 2, 0);
            pLayout->setSpacing(2);
            if (pane.m_pszPicture) {
                QLabel* pPicture = new QLabel(pPane);
                pPicture->setPixmap(LoadBitmap(QString::fromLatin1(pane.m_pszPicture)));
                pLayout->addWidget(pPicture);
                // The maps hold plain pointers: the labels belong to the status bar through their
                // parents. A pane without a picture has no entry here, so PanePicture returns null
                // for the clock.
                m_panePictures[nId] = pPicture;
            }
            QLabel* pText = new QLabel(pPane);
            pText->setMinimumWidth(
                pText->fontMetrics().horizontalAdvance(QString::fromLatin1(pane.m_pszWidthText)));
            pText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            pText->setForegroundRole(QPalette::ButtonText);
            pLayout->addWidget(pText);
            m_paneTexts[nId] = pText;
            // Permanent widgets sit at the right end and are not covered by temporary status
            // messages.
            pBar->addPermanentWidget(pPane);
        }
    }
}

void CModelessMain::SetIdlePrompt(const QString& strPrompt) {
    m_strIdlePrompt = strPrompt.isEmpty() ? QString::fromLatin1(kReady) : strPrompt;
    qCDebug(lcShell).noquote() << "status bar:" << m_strIdlePrompt;
    // Before the status bar exists only the text is kept; CreateStatusBar gives it to pane 0
    // later.
    if (m_pPrompt)
        m_pPrompt->setText(m_strIdlePrompt);
}

QString CModelessMain::PromptText() const {
    return m_pPrompt ? m_pPrompt->text() : QString();
}

QLabel* CModelessMain::PaneText(int nPaneId) const {
    auto found = m_paneTexts.find(nPaneId);
    return found == m_paneTexts.end() ? nullptr : found->second;
}

QLabel* CModelessMain::PanePicture(int nPaneId) const {
    auto found = m_panePictures.find(nPaneId);
    return found == m_panePictures.end() ? nullptr : found->second;
}

// The id is stored as the action's data as well as captured for the click, because UpdateMenu
// reads it back to find the command's state.
QAction* CModelessMain::AddMenuCommand(QMenu* pMenu, const QString& strText, int nId) {
    QAction* pAction = pMenu->addAction(strText);
    pAction->setData(nId);
    pAction->setStatusTip(QString::fromLatin1(CommandStatusPrompt(nId).c_str()));
    connect(pAction, &QAction::triggered, this, [this, nId] { OnCommand(nId); });
    return pAction;
}

QString CModelessMain::CommandText(int nId, const QString& strText) const {
    if (nId == ID_HIDE_RESTORE)
        return QString::fromLatin1(HideRestoreText(IsOutOfSight()));
    return strText;
}

bool CModelessMain::IsOutOfSight() const {
    return m_bHidden || isMinimized();
}

void CModelessMain::UpdateMenu(QMenu* pMenu) {
    for (QAction* pAction : pMenu->actions()) {
        // Separators and submenus carry no command id; their data would read as command 0.
        if (pAction->isSeparator() || pAction->menu())
            continue;
        const int nId = pAction->data().toInt();
        pAction->setEnabled(IsCommandEnabled(nId));
        pAction->setText(CommandText(nId, pAction->text()));
    }
}

void CModelessMain::UpdateCommandUi() {
    if (m_pToolBar)
        for (QAction* pAction : m_pToolBar->actions())
            if (!pAction->isSeparator())
                pAction->setEnabled(IsCommandEnabled(pAction->data().toInt()));
    UpdateStatusPanes();
}

void CModelessMain::SetHiddenInTray(bool bHidden) {
    m_bHidden = bHidden;
    qCDebug(lcShell) << (bHidden ? "window hidden in the tray" : "window shown");
}

void CModelessMain::OnHideRestore() {
    if (IsOutOfSight()) {
        // The dialogs open over the window come back with it.
        BringForwardWithDialogs(*this);
        // Only a window hidden in the tray can have an attack animation and tooltip to undo. One
        // that was merely minimised skips this.
        if (m_bHidden) {
            SetHiddenInTray(false);
            m_tray.EndAnimation();
            m_tray.ChangeTip(kAppName);
        }
        qCDebug(lcShell) << "window restored with" << OpenModalDialogs().size() << "dialogs";
    } else if (!OpenModalDialogs().isEmpty()) {
        // A hidden window would take its dialogs out of reach: it is minimised
        // with them instead.
        showMinimized();
    } else if (m_tray.IsEnabled()) {
        // Without a tray the window would be out of reach.
        raise();
        hide();
        SetHiddenInTray(true);
    }
}

// The host name is captured by value, since the caller's string may be gone when the queued call
// runs. A call still queued when the window is destroyed is dropped with it.
void CModelessMain::PostAttackNotification(const std::string& strRemoteHost) {
    QMetaObject::invokeMethod(
        this, [this, strRemoteHost] { OnAttackNotification(strRemoteHost); }, Qt::QueuedConnection);
}

void CModelessMain::OnAttackNotification(const std::string& strRemoteHost) {
    // Restored while the notification was on its way: a shown window's tray
    // stays as it is, or nothing would end the animation.
    if (!m_bHidden)
        return;
    m_tray.ChangeTip(AttackTrayTip(strRemoteHost));
    m_tray.LoadAnimationIcons(IDI_ANIMATION_FIRST, IDI_ANIMATION_LAST);
    m_tray.StartAnimation(kAttackAnimationStepMs, -1);
}

void CModelessMain::changeEvent(QEvent* pEvent) {
    CModelessDialog::changeEvent(pEvent);
    // Restoring a window raises the same event, so the minimised state is tested too. Without a
    // tray the window stays an ordinary minimised one.
    if (pEvent->type() != QEvent::WindowStateChange || !isMinimized() || !m_tray.IsEnabled())
        return;
    // After the state change has been handled, not inside it. With a modal
    // dialog open the window stays minimised: hidden, the window manager
    // would take the dialog with it and leave nothing to click.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested again because the window may have been restored, hidden by the command, or
            // covered by a new dialog between the queueing and this call.
            if (!isMinimized() || m_bHidden || !OpenModalDialogs().isEmpty())
                return;
            hide();
            SetHiddenInTray(true);
        },
        Qt::QueuedConnection);
}

bool CModelessMain::event(QEvent* pEvent) {
    // Qt sends an empty tip when the pointer leaves an item, which brings the idle prompt back.
    // Returning true keeps the main window from also showing the tip as a temporary message over
    // pane 0.
    if (pEvent->type() == QEvent::StatusTip) {
        const QString strTip = static_cast<QStatusTipEvent*>(pEvent)->tip();
        if (m_pPrompt)
            m_pPrompt->setText(strTip.isEmpty() ? m_strIdlePrompt : strTip);
        return true;
    }
    return CModelessDialog::event(pEvent);
}

} // namespace nivlor
