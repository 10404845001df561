/*
 * Assembles the main window and directs it: the pages, the folder tabs below them, the menus, the
 * modal dialogs and the monitor thread. Start builds the template, menu, frame and pages in that
 * order, shows or hides the window, and starts the monitor last. Commands arrive in OnCommand,
 * which acts on a page or opens a dialog and then refreshes the command states. Closing goes in
 * stages: open dialogs are ended and the close is retried, then background work is waited for, and
 * only then is the sheet deleted.
 */
#include "app/window/wnd_list_dlg.h"

#include "analysis/dispatch.h"
#include "app/dialogs/about_dialog.h"
#include "app/window/desktop_documents.h"
#include "app/common/gui_thread_call.h"
#include "app/dialogs/mail_dialog.h"
#include "app/common/modal_dialog.h"
#include "app/common/shell_trace.h"
#include "app/common/tab_switch_keys.h"
#include "app/window/main_sheet.h"
#include "app/shell/monitor_options.h"
#include "app/tabs/netstat_page.h"
#include "app/tabs/network_page.h"
#include "app/options/options_dlg.h"
#include "app/tabs/process_page.h"
#include "app/tabs/registry_page.h"
#include "app/common/resource_pictures.h"
#include "app/shell/window_size_memory.h"
#include "capture/capture_driver.h"
#include "controls/folder_tab_ctrl.h"
#include "controls/tool_bar_ex.h"
#include "host/command_states.h"
#include "platform/net/inet_mib.h"
#include "platform/win32/os_version.h"
#include "report/log_marks.h"
#include "settings/profile.h"
#include "settings/settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <QTime>

namespace nivlor {

namespace {

// 360 by 188 dialog units of an 8-point "MS Sans Serif" dialog, whose base
// units are 6 by 13 pixels.
constexpr int kTemplateWidth = 540;
// Four horizontal units make one base width and eight vertical units one base height: 360 * 6 / 4
// = 540, and 188 * 13 / 8 = 305.5, rounded up to 306.
constexpr int kTemplateHeight = 306;
// The folder-tab placeholder: 8 units from the left, 345 wide, 13 high.
constexpr int kFolderTabX = 12;
// 345 * 6 / 4 = 517.5, rounded up to 518. The height below is 13 * 13 / 8 = 21.125, rounded down
// to 21.
constexpr int kFolderTabWidth = 518;
constexpr int kFolderTabHeight = 21;
// Between the sheet, the strip and the status bar.
constexpr int kFolderTabGap = 2;

// One label per line, in the order in which the sheet adds its pages: a tab's number is used
// unchanged as the page index.
constexpr const char* kFolderTabLabels = "  Network  \n  Registry  \n  Process  \n  Netstat  ";

// The leading 0 asks CreateStatusBar for the prompt pane.
const std::vector<int> kIndicators = {0, ID_INDICATOR_PACKETS, ID_INDICATOR_BUFFERS,
                                      ID_INDICATOR_TIME};
const std::vector<int> kToolbarButtons = {
    ID_VIEW_CLEAR_LOG, ID_RESOLVE,   ID_CONNECTED_PC, ID_REFRESH,
    ID_REMOVE,         ID_SEPARATOR, ID_FILE_OPTIONS, ID_VIEW_LOG_FILE,
    ID_FILE_MAIL,      ID_SEPARATOR, ID_HELP_TOPICS,
};

// The toolbar pictures of Resolve and Connected PC for their flags on and off.
constexpr int kResolveOnPicture = 1;
constexpr int kResolveOffPicture = 9;
constexpr int kConnectedOnPicture = 2;
constexpr int kConnectedOffPicture = 10;

// The pages activated at start-up, the Network page last so that it shows.
constexpr int kStartPages[] = {kPageRegistry, kPageProcess, kPageNetstat, kPageNetwork};

constexpr const char* kOptionsCaption = "Options";

// Without an adapter the monitor cannot bind: said in the log window and the status bar.
constexpr const char* kNoAdapterChosen = "No adapter chosen: choose one in Options";
constexpr const char* kRestartMonitorQuestion =
    "The adapter you chose is watched from the next start of Nivlor.\n"
    "Restart network monitoring on it now?";
// How soon a close waiting for a dialog to end its run is tried again.
constexpr int kCloseRetryMs = 10;

// The return after the switch is reached only by a value outside the three named lights.
const char* BufferLightPicture(BufferLight nLight) {
    switch (nLight) {
    case BufferLight::Green:
        return "light_green";
    case BufferLight::Yellow:
        return "light_yellow";
    case BufferLight::Red:
        return "light_red";
    }
    return "light_green";
}

} // namespace

MainWindowServices::MainWindowServices() : m_fnLoadNetstatAgent(&LoadInetMibView) {}

// The base class is built before m_services, so services is still whole when its prompts and tray
// test are read. The prompts pointer is dereferenced here and must be set.
CWndListDlg::CWndListDlg(MainWindowServices services)
    : CModelessMain(kMainWindowSizeMemoryId, *services.m_pPrompts, services.m_fnTrayAvailable),
      m_services(std::move(services)) {
    setObjectName(QStringLiteral("dialog%1").arg(IDD_MAIN_DIALOG));
    setWindowTitle(QString::fromLatin1(kAppName));
    // Recorded by control id; the placeholder itself is made later, in BuildTemplate.
    AddAnchor(IDC_FOLDER_TAB, kAnchorWiden | kAnchorMoveDown);
    m_flags.m_bOptionsEnabled = true;
    m_flags.m_bAboutEnabled = true;

    m_strAdapterName = LoadAdapterName();
    if (m_strAdapterName.empty() && IsWindows9x()) {
        // A first run: the adapter is chosen before the window exists.
        COptionsDlg sheet(QString::fromLatin1(kOptionsCaption), m_prompts);
        // The sheet stores the choice in the settings, so the name is read back from there. After
        // Cancel it stays empty, and OnMonitorEnded reports that when the monitor run ends.
        if (sheet.exec() == QDialog::Accepted)
            m_strAdapterName = LoadAdapterName();
    }

    m_stopEvent.Reset();
    // InitDialog activates its pages on the sheet directly, not through OnTabChanged, so the
    // command states begin from these values.
    g_nResolveEnabled = 0;
    g_nRefreshEnabled = 0;
    g_nConnectedPcEnabled = 0;
    g_nClearEnabled = 1;
    m_flags.m_bRemoveEnabled = false;
}

CWndListDlg::~CWndListDlg() = default;

// Valid only between InitDialog, which makes the sheet, and the end of closeEvent, which deletes
// it.
ILogWindow& CWndListDlg::GetLogWindow() {
    return m_pSheet->Network()->GetLogWindow();
}

void CWndListDlg::NotifyAttack(const std::string& strRemoteHost) {
    PostAttackNotification(strRemoteHost);
}

// The order matters. CreateFrame positions the placeholder made by BuildTemplate and adds the menu
// bar's height to the window, and InitDialog needs the panes, the toolbar and the placed
// placeholder that CreateFrame leaves behind.
bool CWndListDlg::Start() {
    BuildTemplate();
    BuildMenu();
    if (!CreateFrame(QSize(kTemplateWidth, kTemplateHeight), kIndicators, kToolbarButtons))
        return false;
    InitDialog();
    const bool bRunMinimized =
        GetProfileInt(kSectionSettings, kKeyRunMinimized, kDefaultRunMinimizedMainWindow) != 0;
    // Without a tray a hidden window could not be reached: it starts shown.
    if (bRunMinimized && Tray().IsEnabled()) {
        // Nothing has shown the window yet, so setting the flag is enough to start hidden.
        SetHiddenInTray(true);
    } else {
        show();
        SetHiddenInTray(false);
    }
    // Last, because the monitor is handed this window and may use its log window and tray at once.
    StartMonitorThread();
    return true;
}

void CWndListDlg::StartMonitorThread() {
    if (!m_services.m_fnStartMonitor)
        return;
    // Each run gets its own number, which its end report carries. If run 1 reports its end only
    // after a restart has made the number 2, OnMonitorEnded ignores it.
    const int nRun = ++m_nMonitorRun;
    // The window waits for the thread before it goes, so it is there for
    // the call; a call still queued when it goes is dropped with it.
    m_services.m_fnStartMonitor(*this, [this, nRun] {
        QMetaObject::invokeMethod(
            this, [this, nRun] { OnMonitorEnded(nRun); }, Qt::QueuedConnection);
    });
}

void CWndListDlg::OnMonitorEnded(int nRun) {
    // Only the end of the current run with no adapter name is reported; with a name set, or during
    // the close, it passes silently.
    if (nRun != m_nMonitorRun || m_bClosing || !m_strAdapterName.empty())
        return;
    GetLogWindow().AppendLine(kNoAdapterChosen);
    SetIdlePrompt(QString::fromLatin1(kNoAdapterChosen));
}

// The old run must have ended before the name and the stop event are touched, and the event must
// be reset before the new run starts, or the new thread could find it still set.
void CWndListDlg::RestartMonitor() {
    if (m_bClosing)
        return;
    qCDebug(lcShell) << "monitor restarting";
    if (m_services.m_fnStopMonitor)
        RunWhileDelivering(m_services.m_fnStopMonitor);
    // The report mail skips the first start's lines only, fewer when that
    // start ended early; the new start's lines are the log's like any other.
    if (g_bBannerInLog && GetLogWindow().GetLineCount() < g_nStartupLines)
        g_nStartupLines = GetLogWindow().GetLineCount();
    // No thread runs now that reads the name or the event.
    m_strAdapterName = LoadAdapterName();
    m_stopEvent.Reset();
    // An empty prompt brings back "Ready" in place of a no-adapter message from the run before.
    SetIdlePrompt({});
    StartMonitorThread();
}

void CWndListDlg::OfferMonitorRestart() {
    // The message box lets other events run, so a close may have begun while it was open. The exit
    // flag is therefore read after the answer, not before the question.
    if (m_prompts.MessageBox(kRestartMonitorQuestion, kAppName, MessageButtons::YesNo,
                             MessageIcon::Question) == MessageResult::Yes &&
        !m_bExitPending)
        RestartMonitor();
}

void CWndListDlg::BuildTemplate() {
    QWidget* pClient = new QWidget(this);
    pClient->setObjectName(QStringLiteral("client"));
    setCentralWidget(pClient);
    // The label shows no text. It only holds the place and size that InitDialog passes to the
    // folder tabs.
    QWidget* pPlaceholder = new QLabel(pClient);
    pPlaceholder->setObjectName(ControlName(IDC_FOLDER_TAB));
}

void CWndListDlg::PlaceTemplateControls() {
    QWidget* pClient = centralWidget();
    // The strip's own height is used for the top edge, not the placeholder's. In a client area 300
    // high, a strip of 20 puts the top at 300 - 20 - 2 = 278.
    const int nStripHeight = CFolderTabCtrl::StripHeight(this);
    Control(IDC_FOLDER_TAB)
        ->setGeometry(kFolderTabX, pClient->height() - nStripHeight - kFolderTabGap,
                      kFolderTabWidth, kFolderTabHeight);
}

void CWndListDlg::BuildMenu() {
    QMenuBar* pBar = menuBar();
    QMenu* pFile = pBar->addMenu(QStringLiteral("&File"));
    AddMenuCommand(pFile, QStringLiteral("Mail"), ID_FILE_MAIL);
    AddMenuCommand(pFile, QStringLiteral("&Options"), ID_FILE_OPTIONS);
    pFile->addSeparator();
    AddMenuCommand(pFile, QStringLiteral("E&xit"), ID_APP_EXIT);
    QMenu* pView = pBar->addMenu(QStringLiteral("&View"));
    AddMenuCommand(pView, QStringLiteral("&View Log File"), ID_VIEW_LOG_FILE);
    AddMenuCommand(pView, QStringLiteral("&Clear Log Window"), ID_VIEW_CLEAR_LOG);
    QMenu* pHelp = pBar->addMenu(QStringLiteral("&Help"));
    AddMenuCommand(pHelp, QStringLiteral("&Help Topics"), ID_HELP_TOPICS);
    pHelp->addSeparator();
    AddMenuCommand(pHelp, QStringLiteral("&About..."), ID_APP_ABOUT);
    // States are read as a menu opens, so they need no updating while it is closed.
    for (QMenu* pMenu : {pFile, pView, pHelp})
        connect(pMenu, &QMenu::aboutToShow, this, [this, pMenu] { UpdateMenu(pMenu); });
}

void CWndListDlg::InitDialog() {
    const struct {
        int m_nId;
        const char* m_pszTip;
    } aPaneTips[] = {{ID_INDICATOR_TIME, "Current Time"},
                     {ID_INDICATOR_BUFFERS, "Buffers free"},
                     {ID_INDICATOR_PACKETS, "Total packets processed"}};
    // Set on the pane around the label, so that the tip also appears over the picture beside it.
    for (const auto& pane : aPaneTips)
        if (QLabel* pText = PaneText(pane.m_nId))
            pText->parentWidget()->setToolTip(QString::fromLatin1(pane.m_pszTip));

    QWidget* pClient = centralWidget();
    m_pSheet = new CMainSheet(m_prompts, pClient, m_services.m_fnLoadNetstatAgent);
    m_pFolderTabs = new CFolderTabCtrl(pClient);
    // Takes the placeholder's place, so it must come after CreateFrame has positioned it.
    m_pFolderTabs->CreateFromStatic(Control(IDC_FOLDER_TAB));
    m_pFolderTabs->LoadTabs(kFolderTabLabels);
    connect(m_pFolderTabs, &CFolderTabCtrl::TabChanged, this, &CWndListDlg::OnTabChanged);
    // Round from either end.
    AddTabSwitchKeys(*this, [this](int nStep) { StepTab(nStep); });
    // The band reaches from the bottom of the client area to the gap above the strip. With a
    // height of 300 and the strip at 278 it is 300 - 278 + 2 = 24, which leaves the sheet 276
    // high.
    m_pSheet->SetBottomBand(pClient->height() - m_pFolderTabs->y() + kFolderTabGap);
    m_pSheet->show();

    // Stored as the opposite of the flags.
    m_bResolve = GetProfileInt(kSectionSettings, kKeyResolveEnabled, kDefaultResolveEnabled) == 0;
    // A stored 0 gives true and a stored 1 gives false; closeEvent writes them back the same way
    // round.
    m_bEstablished =
        GetProfileInt(kSectionSettings, kKeyEstablishedEnabled, kDefaultEstablishedEnabled) == 0;
    ToolBar()->SetButtonPicture(ID_RESOLVE, m_bResolve ? kResolveOnPicture : kResolveOffPicture);
    ToolBar()->SetButtonPicture(ID_CONNECTED_PC,
                                m_bEstablished ? kConnectedOnPicture : kConnectedOffPicture);

    // Every page is activated and laid out once before its InitPage runs, so each already has its
    // size and counts as activated.
    for (int nPage : kStartPages) {
        m_pSheet->SetActivePage(nPage);
        m_pSheet->LayOut();
    }
    m_pSheet->Registry()->InitPage();
    m_pSheet->Process()->InitPage();
    // Must follow the reading of the two flags above, which set what the first list shows.
    m_pSheet->Netstat()->InitPage(m_bResolve, m_bEstablished);
    m_pSheet->Network()->InitPage();
    UpdateCommandUi();
}

// Both tests are needed: the counter covers a dialog that has closed but whose exec has not
// returned, and the list covers modal windows opened elsewhere, such as message boxes.
bool CWndListDlg::IsCommandEnabled(int nId) const {
    // The tray menu answers during any modal dialog; it opens no second one.
    if ((nId == ID_FILE_OPTIONS || nId == ID_APP_ABOUT) &&
        (m_nDialogsRunning > 0 || !OpenModalDialogs().isEmpty()))
        return false;
    // The qualified name reaches the free function, which this member would otherwise hide.
    return nivlor::IsCommandEnabled(nId, m_flags);
}

void CWndListDlg::OnCommand(int nId) {
    switch (nId) {
    case ID_FILE_MAIL:
        ShowMailDialog();
        break;
    case ID_FILE_OPTIONS:
        ShowOptionsSheet();
        break;
    case ID_APP_EXIT:
        // Goes through closeEvent, which may put the close off until the open dialogs have ended.
        close();
        break;
    case ID_VIEW_LOG_FILE:
        ViewLogFile(m_prompts, this);
        break;
    case ID_VIEW_CLEAR_LOG:
        m_pSheet->Network()->ClearLog();
        break;
    case ID_HELP_TOPICS:
        OpenHelpTopics(m_prompts, this);
        break;
    case ID_APP_ABOUT:
        ShowAboutBox();
        break;
    case ID_HIDE_RESTORE:
        OnHideRestore();
        break;
    case ID_RESOLVE:
        OnResolve();
        break;
    case ID_CONNECTED_PC:
        OnConnectedPc();
        break;
    case ID_REFRESH:
        OnRefresh();
        break;
    case ID_REMOVE:
        OnRemove();
        break;
    default:
        break;
    }
    // This also runs after close() has deleted the sheet, so nothing called from here may use
    // m_pSheet.
    UpdateCommandUi();
}

void CWndListDlg::StepTab(int nStep) {
    // Adding the page count keeps the remainder from going negative. With four pages, a step of -1
    // from tab 0 gives (0 - 1 + 4) % 4 = 3, and +1 from tab 3 gives 8 % 4 = 0.
    const int nTab = (m_pFolderTabs->GetSelectedItem() + nStep + kPageCount) % kPageCount;
    m_pFolderTabs->SelectItem(nTab);
    OnTabChanged(FTN_TABCHANGED, nTab);
}

// An index that names no page changes nothing: the shown page, its size and the command states
// stay.
void CWndListDlg::OnTabChanged(int, int nTab) {
    if (!m_pSheet->SetActivePage(nTab))
        return;
    m_pSheet->LayOut();
    SetCommandStatesForPage(nTab, m_flags);
    UpdateCommandUi();
}

void CWndListDlg::ShowOptionsSheet() {
    // Tested again here because the toolbar's button state can be one idle interval old.
    if (!IsCommandEnabled(ID_FILE_OPTIONS))
        return;
    m_flags.m_bOptionsEnabled = false;
    const std::string strStoredBefore = LoadAdapterName();
    {
        // The sheet is destroyed at the end of this block, before the restart question can open.
        COptionsDlg sheet(QString::fromLatin1(kOptionsCaption), m_prompts, this);
        // Raised for as long as exec runs. closeEvent waits for it to return to 0, so the window
        // does not go while this function is still using it.
        ++m_nDialogsRunning;
        sheet.exec();
        --m_nDialogsRunning;
    }
    m_flags.m_bOptionsEnabled = true;
    // OK or Apply stored another adapter than the one the monitor watches.
    const std::string strStored = LoadAdapterName();
    // Asks only when this visit changed the name to one not being watched. With A watched,
    // choosing B asks. After No, pressing OK with B unchanged does not ask again, and going back
    // to A does not ask either.
    if (!m_bExitPending && !strStored.empty() && strStored != strStoredBefore &&
        strStored != m_strAdapterName)
        OfferMonitorRestart();
}

void CWndListDlg::ShowMailDialog() {
    // The log window is passed by reference and belongs to the sheet, so the dialog must end
    // before the sheet is deleted; the counter sees to that.
    CMailDialog dialog(m_prompts, GetLogWindow(), this);
    ++m_nDialogsRunning;
    dialog.exec();
    --m_nDialogsRunning;
}

void CWndListDlg::ShowAboutBox() {
    if (!IsCommandEnabled(ID_APP_ABOUT))
        return;
    // Disabled while the box is open, and enabled again only after exec has returned.
    m_flags.m_bAboutEnabled = false;
    CAboutDlg about(m_prompts, this);
    ++m_nDialogsRunning;
    about.exec();
    --m_nDialogsRunning;
    m_flags.m_bAboutEnabled = true;
}

void CWndListDlg::OnResolve() {
    // The flag is flipped first, since both the button picture and the new list are taken from it.
    m_bResolve = !m_bResolve;
    ToolBar()->SetButtonPicture(ID_RESOLVE, m_bResolve ? kResolveOnPicture : kResolveOffPicture);
    m_pSheet->Netstat()->Refresh(m_bResolve, m_bEstablished);
}

void CWndListDlg::OnConnectedPc() {
    m_bEstablished = !m_bEstablished;
    ToolBar()->SetButtonPicture(ID_CONNECTED_PC,
                                m_bEstablished ? kConnectedOnPicture : kConnectedOffPicture);
    // Both flags are passed every time, so changing one filter keeps the other as it was.
    m_pSheet->Netstat()->Refresh(m_bResolve, m_bEstablished);
}

// Acts on the Process and Netstat pages only; on the other two it does nothing.
void CWndListDlg::OnRefresh() {
    if (m_pSheet->GetActiveIndex() == kPageProcess)
        m_pSheet->Process()->RebuildList();
    else if (m_pSheet->GetActiveIndex() == kPageNetstat)
        m_pSheet->Netstat()->Refresh(m_bResolve, m_bEstablished);
}

// Acts on the selected entry of the Registry or Process page; on the other pages it does nothing.
void CWndListDlg::OnRemove() {
    if (m_pSheet->GetActiveIndex() == kPageRegistry)
        m_pSheet->Registry()->DeleteSelectedEntry();
    else if (m_pSheet->GetActiveIndex() == kPageProcess)
        m_pSheet->Process()->EndSelectedProcess();
}

// Runs at each idle tick and after each command, so it must stay quick. A pane that was not
// created is skipped.
void CWndListDlg::UpdateStatusPanes() {
    const QTime now = QTime::currentTime();
    if (QLabel* pTime = PaneText(ID_INDICATOR_TIME))
        pTime->setText(QString::fromLatin1(TimePaneText(now.hour(), now.minute()).c_str()));
    // Read once, so that the number and the light describe the same moment.
    const int nFree = g_nBuffersFree;
    // The old light has to be taken before Update replaces it. Comparing the two loads a picture
    // only when the colour changes, not at every tick.
    const BufferLight nOld = m_bufferLight.Current();
    const BufferLight nLight = m_bufferLight.Update(nFree);
    if (QLabel* pBuffers = PaneText(ID_INDICATOR_BUFFERS))
        pBuffers->setText(QString::fromLatin1(BuffersPaneText(nFree).c_str()));
    if (QLabel* pPicture = PanePicture(ID_INDICATOR_BUFFERS); pPicture && nLight != nOld) {
        pPicture->setPixmap(LoadBitmap(QString::fromLatin1(BufferLightPicture(nLight))));
        pPicture->setObjectName(QString::fromLatin1(BufferLightPicture(nLight)));
    }
    if (QLabel* pPackets = PaneText(ID_INDICATOR_PACKETS))
        pPackets->setText(
            QString::fromLatin1(TakePacketPaneText(g_nTotalPacketsProcessed).c_str()));
}

void CWndListDlg::OnClientSized() {
    // The sheet does not exist while CreateFrame first sizes the window, nor after the close. The
    // layout is queued so that it runs once the resize has been handled, and is dropped if the
    // sheet is deleted first.
    if (m_pSheet)
        QMetaObject::invokeMethod(m_pSheet, &CMainSheet::LayOut, Qt::QueuedConnection);
}

// A window hidden in the tray stays hidden, and only dialogs still open are raised. A shown or
// minimised one comes forward together with its dialogs.
void CWndListDlg::ActivateForSecondStart() {
    if (!IsHiddenInTray()) {
        BringForwardWithDialogs(*this);
        return;
    }
    for (QWidget* pDialog : OpenModalDialogs()) {
        pDialog->raise();
        pDialog->activateWindow();
    }
}

void CWndListDlg::closeEvent(QCloseEvent* pEvent) {
    // A second close while the first waits: the first one finishes it.
    if (m_bClosing) {
        pEvent->ignore();
        return;
    }
    // A dialog still open goes first, as Cancel, and its caller returns,
    // before the window goes; then the close begins again, until the last
    // dialog has ended its run.
    const QList<QWidget*> aDialogs = OpenModalDialogs();
    if (!aDialogs.isEmpty() || m_nDialogsRunning > 0) {
        // Tells the callers of the ending dialogs to ask nothing more, such as whether to restart
        // the monitor.
        m_bExitPending = true;
        // The list can be empty while the counter is above 0: the dialog is gone but its exec has
        // not returned. Then there is nothing to reject, only a wait for the next try.
        if (!aDialogs.isEmpty()) {
            QWidget* pModal = aDialogs.back();
            if (QDialog* pDialog = qobject_cast<QDialog*>(pModal))
                pDialog->reject();
            else
                pModal->close();
        }
        pEvent->ignore();
        // A timer is used because the dialog's exec lies further down the call stack and can
        // return only after this event has. Each try ends at most one dialog, so two nested ones
        // take at least two rounds.
        QTimer::singleShot(kCloseRetryMs, this, &QWidget::close);
        return;
    }
    // Set before the waits below, because they deliver events: a second close or a monitor restart
    // arriving then must find it set and turn back.
    m_bClosing = true;
    // No more ticks of the registry monitor: its questions would outlive the window.
    m_pSheet->Registry()->OnClose();
    // Inverted to match InitDialog: a flag that is on is stored as 0.
    WriteProfileInt(kSectionSettings, kKeyResolveEnabled, m_bResolve ? 0 : 1);
    WriteProfileInt(kSectionSettings, kKeyEstablishedEnabled, m_bEstablished ? 0 : 1);
    // The walks and the monitor thread still call into the window: their
    // calls are delivered while the window waits for them to end.
    m_pSheet->Netstat()->WaitForWalks();
    if (m_services.m_fnStopMonitor)
        RunWhileDelivering(m_services.m_fnStopMonitor);
    // Deleted only after both waits, since calls delivered during them may still reach the log
    // window through the sheet. The null pointer then makes OnClientSized skip its layout.
    delete m_pSheet;
    m_pSheet = nullptr;
    pEvent->accept();
    // Queued on the application, so that it runs after this event has returned and not inside it.
    if (m_services.m_fnQuit)
        QMetaObject::invokeMethod(qApp, m_services.m_fnQuit, Qt::QueuedConnection);
}

} // namespace nivlor
