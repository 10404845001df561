// The main window under the off-screen platform: commands per tab, status
// panes, hiding in the tray and the attack animation, the size memory, the
// log window across threads and the close sequence.
#include "analysis/dispatch.h"
#include "app/shell/command_table.h"
#include "app/common/gui_thread_call.h"
#include "app/common/modal_dialog.h"
#include "app/host/gui_prompts.h"
#include "app/window/main_sheet.h"
#include "app/tabs/netstat_page.h"
#include "app/tabs/network_page.h"
#include "app/common/resource_pictures.h"
#include "app/shell/status_panes.h"
#include "app/window/wnd_list_dlg.h"
#include "capture/capture_driver.h"
#include "report/log_marks.h"
#include "controls/folder_tab_ctrl.h"
#include "controls/tool_bar_ex.h"
#include "settings/profile.h"
#include "support/quiet_host.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

using namespace nivlor;

namespace {

// Each command and whether it is enabled.
using CommandStates = std::map<int, bool>;

// Each test runs a real main window with its outside services replaced: prompts are scripted, the
// tray's presence is a given value, and the monitor is whatever functions the test hands over.
// init() prepares the settings before the window is made, and cleanup() closes a window the test
// left open. The packet, buffer and log counters are globals, so tests that change them have to
// mind the next test.
class CMainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        InitResourcePictures();
        // As in the program: only the main window's close ends it.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void init();
    void cleanup();

    void everyCommandIsEnabledAsItsTabSays();
    void openDialogsDisableTheirCommands();
    void exitDuringNestedDialogsClosesThemAsCancel();
    void minimisedWithADialogTheWindowStaysInReach();
    void withoutAnAdapterTheWindowSaysWhatToDoUntilARestart();
    void controlKeysSwitchTabs();
    void anotherAdapterStoredOffersARestart();
    void statusPanesShowTheCountAndTheLight();
    void hideAndRestoreDriveTheTray();
    void anAttackWhileShownChangesNothingInTheTray();
    void sizeIsWrittenOnlyAfterAResizeAndRestored();
    void linesFromAnotherThreadReachTheLog();
    void closeDeliversTheMonitorsLinesAndWaitsForTheWalk();
    void withoutATrayTheWindowStaysReachable();

private:
    // A started main window; fnStart and fnStop stand for the monitor thread.
    CWndListDlg* StartWindow(std::function<void(IMainWindowHost&)> fnStart = {},
                             std::function<void()> fnStop = {}, bool bTray = true);
    void ClickTab(CWndListDlg* pWindow, int nTab);
    CommandStates MenuStates(CWndListDlg* pWindow, QMenu* pMenu);
    CommandStates ToolbarStates(CWndListDlg* pWindow);

    // Replaced by init() for every test, so that settings stored by one test do not reach the
    // next.
    std::unique_ptr<test::TempRegistry> m_pRegistry;
    // Lives as long as the test object and is not emptied between tests, so a test counting
    // messages must allow for those already there.
    test::CScriptedPrompts m_prompts;
    // The Netstat tab's agent, when a test gives one.
    SnmpExtensionLoader m_fnNetstatAgent;
    // Becomes null when the window is destroyed, which happens some time after close() returns.
    // Tests wait for that null before they start another window or drop the settings.
    QPointer<CWndListDlg> m_pWindow;
};

// An adapter name is stored before the window starts. With an empty one Start() opens the Options
// sheet and waits for it to be closed.
void CMainWindowTest::init() {
    m_pRegistry = std::make_unique<test::TempRegistry>();
    WriteProfileString("Settings", "AdapterName", "0000");
}

// The window goes before the registry because closing stores settings, such as the size and the
// Netstat flags. A test that closed its own window leaves m_pWindow null, and the first step is
// skipped.
void CMainWindowTest::cleanup() {
    if (m_pWindow) {
        m_pWindow->close();
        QTRY_VERIFY(m_pWindow.isNull());
    }
    m_pRegistry.reset();
    m_fnNetstatAgent = {};
}

// Builds the services, makes the window and starts it. The result is null when Start() fails.
// fnStart gets only the host; a test that needs the callback for the monitor's end has to fill in
// the services itself.
CWndListDlg* CMainWindowTest::StartWindow(std::function<void(IMainWindowHost&)> fnStart,
                                          std::function<void()> fnStop, bool bTray) {
    MainWindowServices services;
    services.m_pPrompts = &m_prompts;
    // Wrapped only when given: a wrapper around an empty function would throw
    // std::bad_function_call when the window called it.
    if (fnStart)
        services.m_fnStartMonitor = [fnStart](IMainWindowHost& host, std::function<void()>) {
            fnStart(host);
        };
    services.m_fnStopMonitor = std::move(fnStop);
    services.m_fnTrayAvailable = [bTray] { return bTray; };
    // Left empty, since the test program has to go on after the window closes.
    services.m_fnQuit = {};
    if (m_fnNetstatAgent)
        services.m_fnLoadNetstatAgent = m_fnNetstatAgent;
    // Stored before Start(), so that cleanup() also closes a window whose start failed.
    m_pWindow = new CWndListDlg(std::move(services));
    if (!m_pWindow->Start())
        return nullptr;
    return m_pWindow;
}

// Clicks the middle of the tab as a user would, so the strip's hit test and its signal to the
// sheet are part of what is checked. nTab indexes the laid-out tabs directly and must be in range.
void CMainWindowTest::ClickTab(CWndListDlg* pWindow, int nTab) {
    const TabRect& rect = pWindow->FolderTabs()->Layout().Items()[nTab].m_rect;
    QTest::mouseClick(pWindow->FolderTabs(), Qt::LeftButton, {},
                      QPoint((rect.m_nLeft + rect.m_nRight) / 2, rect.m_nBottom / 2));
}

// Maps command ids to their enabled state. The menu's aboutToShow signal is raised by hand first,
// because the states and the Hide or Restore text are brought up to date when the menu opens. Some
// tests call this for that effect alone and ignore the result.
CommandStates CMainWindowTest::MenuStates(CWndListDlg*, QMenu* pMenu) {
    // What the user sees when the menu opens.
    QMetaObject::invokeMethod(pMenu, "aboutToShow");
    CommandStates states;
    for (QAction* pAction : pMenu->actions())
        if (!pAction->isSeparator())
            states[pAction->data().toInt()] = pAction->isEnabled();
    return states;
}

// Unlike a menu, the toolbar is always in view, so its states are read as they stand with no
// signal raised first.
CommandStates CMainWindowTest::ToolbarStates(CWndListDlg* pWindow) {
    CommandStates states;
    for (QAction* pAction : pWindow->ToolBar()->actions())
        if (!pAction->isSeparator())
            states[pAction->data().toInt()] = pAction->isEnabled();
    return states;
}

// Goes through the four tabs and compares the commands of the toolbar and the menu bar with the
// table below, then those of the tray menu.
void CMainWindowTest::everyCommandIsEnabledAsItsTabSays() {
    CWndListDlg* pWindow = StartWindow();
    QVERIFY(pWindow);
    QCOMPARE(pWindow->Sheet()->GetActiveIndex(), int(kPageNetwork));
    // Every page has been activated once by the start, although Network is the one in front.
    for (int nPage = 0; nPage < kPageCount; ++nPage)
        QVERIFY(pWindow->Sheet()->WasActivated(nPage));

    struct Case {
        int m_nTab;
        bool m_bResolve, m_bRefresh, m_bConnectedPc, m_bRemove, m_bClear;
    };
    // Network last, so that switching back reverses Netstat's states.
    const Case aCases[] = {
        {kPageRegistry, false, false, false, true, false},
        {kPageProcess, false, true, false, true, false},
        {kPageNetstat, true, true, true, false, false},
        {kPageNetwork, false, false, false, false, true},
    };
    // The menus' own commands are always enabled while no dialog is open.
    const CommandStates always = {{ID_FILE_MAIL, true},   {ID_FILE_OPTIONS, true},
                                  {ID_APP_EXIT, true},    {ID_VIEW_LOG_FILE, true},
                                  {ID_HELP_TOPICS, true}, {ID_APP_ABOUT, true}};
    for (const Case& testCase : aCases) {
        ClickTab(pWindow, testCase.m_nTab);
        QCOMPARE(pWindow->Sheet()->GetActiveIndex(), testCase.m_nTab);
        CommandStates expected = always;
        expected[ID_RESOLVE] = testCase.m_bResolve;
        expected[ID_REFRESH] = testCase.m_bRefresh;
        expected[ID_CONNECTED_PC] = testCase.m_bConnectedPc;
        expected[ID_REMOVE] = testCase.m_bRemove;
        expected[ID_VIEW_CLEAR_LOG] = testCase.m_bClear;

        CommandStates shown = ToolbarStates(pWindow);
        // merge() adds only ids that are not there yet, so for a command in both places it is the
        // toolbar's state that is compared.
        for (QAction* pMenuAction : pWindow->menuBar()->actions())
            shown.merge(MenuStates(pWindow, pMenuAction->menu()));
        // The whole maps are compared, so a command too many or too few fails as well as a wrong
        // state.
        QCOMPARE(shown, expected);
        // Added only now because the toolbar and the menu bar do not have this command, only the
        // tray menu. That menu need not hold every command, so its own entries are looked up; at()
        // throws for an id that is not expected.
        expected[ID_HIDE_RESTORE] = true;
        for (const auto& [nId, bEnabled] : MenuStates(pWindow, pWindow->Tray().Menu()))
            QCOMPARE(bEnabled, expected.at(nId));
    }
}

void CMainWindowTest::openDialogsDisableTheirCommands() {
    // Shows real message boxes, unlike the window's scripted prompts. The last case needs one that
    // opens above the sheet as a modal dialog.
    CGuiPrompts guiPrompts(qApp);
    CWndListDlg* pWindow = StartWindow();
    QVERIFY(pWindow);
    QMenu* pTrayMenu = pWindow->Tray().Menu();

    // Each of the window's modal dialogs, and a message box over the Options
    // sheet: the tray menu opens with Hide and Exit, Options and About grey.
    struct Case {
        int m_nCommand;
        const char* m_pszTitle;
        bool m_bBoxAbove;
    };
    const Case aCases[] = {{ID_FILE_OPTIONS, "Options", false},
                           {ID_APP_ABOUT, "About Nivlor", false},
                           {ID_FILE_MAIL, "Mail", false},
                           {ID_FILE_OPTIONS, "Options", true}};
    for (const Case& test : aCases) {
        CommandStates whileOpen;
        QString strTitle;
        int nDialogs = 0;
        // OnCommand() does not return while its dialog is open, so the checks are queued
        // beforehand and run in the dialog's own event loop. The variables they fill are read
        // after the command has returned.
        QTimer::singleShot(0, this, [&] {
            const auto fnRead = [&] {
                whileOpen = MenuStates(pWindow, pTrayMenu);
                nDialogs = OpenModalDialogs().size();
                for (QWidget* pDialog : OpenModalDialogs())
                    QCOMPARE(pDialog->windowModality(), Qt::WindowModal);
                // The first entry is the dialog opened first: with a box above the sheet the title
                // is still "Options".
                strTitle = OpenModalDialogs().first()->windowTitle();
                // The topmost dialog is closed: the dialog itself in the plain cases, the box in
                // the last one. Without this the command would never return.
                QWidget* pTop = QApplication::activeModalWidget();
                QVERIFY(pTop);
                pTop->close();
            };
            if (!test.m_bBoxAbove) {
                fnRead();
                return;
            }
            // Queued before the box opens, since MessageBox() blocks here too. The reading then
            // runs in the box's loop, with two dialogs open.
            QTimer::singleShot(0, this, fnRead);
            guiPrompts.MessageBox("Above the sheet", "Nivlor", MessageButtons::Ok,
                                  MessageIcon::None);
            // fnRead closed only the box, so the sheet below it has to be closed here.
            QApplication::activeModalWidget()->close();
        });
        pWindow->OnCommand(test.m_nCommand);
        QCOMPARE(strTitle, QString::fromLatin1(test.m_pszTitle));
        QCOMPARE(nDialogs, test.m_bBoxAbove ? 2 : 1);
        QCOMPARE(whileOpen[ID_FILE_OPTIONS], false);
        QCOMPARE(whileOpen[ID_APP_ABOUT], false);
        QCOMPARE(whileOpen[ID_HIDE_RESTORE], true);
        QCOMPARE(whileOpen[ID_APP_EXIT], true);
        QCOMPARE(whileOpen[ID_VIEW_LOG_FILE], true);
    }
    // With the dialogs gone both commands must be enabled again.
    const CommandStates after = MenuStates(pWindow, pTrayMenu);
    QVERIFY(after.at(ID_APP_ABOUT) && after.at(ID_FILE_OPTIONS));
}

// Exit is chosen in the tray menu while a question stands above the Options sheet. Both have to
// close from the top down before the window itself can go.
void CMainWindowTest::exitDuringNestedDialogsClosesThemAsCancel() {
    CGuiPrompts guiPrompts(qApp);
    CWndListDlg* pWindow = StartWindow();
    QVERIFY(pWindow);
    QAction* pExit = nullptr;
    for (QAction* pAction : pWindow->Tray().Menu()->actions())
        if (pAction->data().toInt() == ID_APP_EXIT)
            pExit = pAction;
    QVERIFY(pExit);

    // Starts as Yes, so that the No expected below can only have come from the box.
    MessageResult nAnswer = MessageResult::Yes;
    // Two timers, one for each nested loop: the outer one runs inside the sheet and opens the box,
    // the inner one runs inside the box and triggers Exit.
    QTimer::singleShot(0, this, [&] {
        QTimer::singleShot(0, this, [&] {
            QCOMPARE(OpenModalDialogs().size(), 2);
            pExit->trigger();
        });
        nAnswer = guiPrompts.MessageBox("Keep it?", "Nivlor", MessageButtons::YesNo,
                                        MessageIcon::Question);
    });
    // Returns only when the sheet has closed, and by then the box below the timers has given its
    // answer.
    pWindow->OnCommand(ID_FILE_OPTIONS);
    // The box answered as its escape does, the sheet as Cancel; then the window went.
    QCOMPARE(nAnswer, MessageResult::No);
    QVERIFY(OpenModalDialogs().isEmpty());
    QTRY_VERIFY(m_pWindow.isNull());
}

void CMainWindowTest::minimisedWithADialogTheWindowStaysInReach() {
    CWndListDlg* pWindow = StartWindow();
    QVERIFY(pWindow);
    CSystemTray& tray = pWindow->Tray();
    // Set at the end of the queued checks. It proves after the command that they ran through and
    // did not stop at a failed one.
    bool bChecked = false;
    QTimer::singleShot(0, this, [&] {
        QWidget* pAbout = QApplication::activeModalWidget();
        QVERIFY(pAbout);
        pWindow->showMinimized();
        QTest::qWait(50);
        // Minimised as usual, not hidden in the tray.
        QVERIFY(pWindow->isMinimized());
        // Hidden means put away in the tray. With a dialog open the window must stay merely
        // minimised, whereas without one minimising does hide it.
        QVERIFY(!pWindow->IsHidden());
        MenuStates(pWindow, tray.Menu());
        QCOMPARE(tray.Menu()->actions().first()->text(), QStringLiteral("Restore"));
        // Restore brings back the window and the dialog.
        pWindow->OnCommand(ID_HIDE_RESTORE);
        // The window system may report the new state later, so the checks after each change wait
        // for it.
        QTRY_VERIFY(!pWindow->isMinimized());
        QVERIFY(pWindow->isVisible() && pAbout->isVisible());
        // Hide with the dialog open minimises too.
        pWindow->OnCommand(ID_HIDE_RESTORE);
        QTRY_VERIFY(pWindow->isMinimized());
        QVERIFY(!pWindow->IsHidden());
        // A second start of the program brings back a minimised window too, by this call instead
        // of the menu command.
        pWindow->ActivateForSecondStart();
        QTRY_VERIFY(!pWindow->isMinimized());
        bChecked = true;
        pAbout->close();
    });
    pWindow->OnCommand(ID_APP_ABOUT);
    QVERIFY(bChecked);
}

// Start() without an adapter still runs the monitor, here with an empty name, and reports the lack
// of one when the monitor ends. Restarting with a stored adapter must start a second monitor and
// bring back the usual prompt.
void CMainWindowTest::withoutAnAdapterTheWindowSaysWhatToDoUntilARestart() {
    WriteProfileString("Settings", "AdapterName", "");
    // The monitor thread stands in as a thread that writes a line and ends.
    std::vector<std::string> astrStartedOn;
    std::vector<std::thread> aThreads;
    int nStops = 0;
    MainWindowServices services;
    services.m_pPrompts = &m_prompts;
    services.m_fnTrayAvailable = [] { return true; };
    services.m_fnQuit = {};
    // The name is noted at the moment of each start, which shows what the restart passes on.
    // fnEnded is copied into the thread because the parameter is gone once this function returns.
    services.m_fnStartMonitor = [&](IMainWindowHost& host, std::function<void()> fnEnded) {
        astrStartedOn.push_back(host.GetAdapterName());
        aThreads.emplace_back([&host, fnEnded] {
            host.GetLogWindow().AppendLine("monitor line");
            fnEnded();
        });
    };
    services.m_fnStopMonitor = [&] {
        ++nStops;
        // Joined threads are dropped from the list: the stop runs again when the window closes,
        // and joining the same thread twice would throw.
        for (std::thread& thread : aThreads)
            thread.join();
        aThreads.clear();
    };
    // The first start's Options sheet, cancelled.
    QTimer::singleShot(0, this, [] {
        if (QWidget* pSheet = QApplication::activeModalWidget())
            pSheet->close();
    });
    m_pWindow = new CWndListDlg(std::move(services));
    // The sheet opens inside this call and is closed by the timer queued above, so Start() can
    // return.
    QVERIFY(m_pWindow->Start());
    ILogWindow& log = m_pWindow->GetLogWindow();
    const std::string strNoAdapter = "No adapter chosen: choose one in Options";
    // The monitor's own line comes first; the hint about the adapter follows once the thread has
    // reported its end.
    QTRY_COMPARE(log.GetLineCount(), 2);
    QCOMPARE(log.GetLineText(0), std::string("monitor line"));
    QCOMPARE(log.GetLineText(1), strNoAdapter);
    QCOMPARE(m_pWindow->PromptText(), QString::fromStdString(strNoAdapter));

    // An adapter chosen later, and the monitoring restarted on it.
    WriteProfileString("Settings", "AdapterName", "0000");
    // A process-wide count, kept here and put back after the check so that the tests that follow
    // do not see this one's value.
    const int nStartupLines = g_nStartupLines;
    m_pWindow->RestartMonitor();
    // The mail skips the two lines of the first start, not the new start's.
    QCOMPARE(g_nStartupLines.load(), 2);
    g_nStartupLines = nStartupLines;
    QCOMPARE(nStops, 1);
    QCOMPARE(astrStartedOn, (std::vector<std::string>{"", "0000"}));
    // Exactly one line more. The short wait after it gives a second hint about the adapter time to
    // appear, which it must not.
    QTRY_COMPARE(log.GetLineCount(), 3);
    QCOMPARE(log.GetLineText(2), std::string("monitor line"));
    QTest::qWait(50);
    QCOMPARE(log.GetLineCount(), 3);
    QCOMPARE(m_pWindow->PromptText(), QStringLiteral("Ready"));
    QCOMPARE(m_pWindow->GetAdapterName(), std::string("0000"));
    // Closed here and not left to cleanup(), because the services refer to this function's threads
    // and counters. The stop on closing also joins the second thread, which must happen before the
    // vector is destroyed.
    m_pWindow->close();
    QTRY_VERIFY(m_pWindow.isNull());
}

// The question comes only when the stored adapter differs from the monitored one: "0000" again
// asks nothing, "0001" is refused and "0002" accepted.
void CMainWindowTest::anotherAdapterStoredOffersARestart() {
    std::vector<std::string> astrStartedOn;
    int nStops = 0;
    MainWindowServices services;
    services.m_pPrompts = &m_prompts;
    services.m_fnTrayAvailable = [] { return true; };
    services.m_fnQuit = {};
    services.m_fnStartMonitor = [&](IMainWindowHost& host, std::function<void()>) {
        astrStartedOn.push_back(host.GetAdapterName());
    };
    services.m_fnStopMonitor = [&] { ++nStops; };
    m_pWindow = new CWndListDlg(std::move(services));
    QVERIFY(m_pWindow->Start());

    // The sheet stores an adapter (as its OK or Apply does) and closes.
    const auto fnStoreAndClose = [this](const char* pszAdapter) {
        // Runs inside the sheet's loop: the setting is changed while the sheet is open, so the
        // window finds another name when the sheet closes.
        QTimer::singleShot(0, this, [pszAdapter] {
            WriteProfileString("Settings", "AdapterName", pszAdapter);
            QApplication::activeModalWidget()->close();
        });
        m_pWindow->OnCommand(ID_FILE_OPTIONS);
    };
    const auto fnQuestions = [this] {
        // Counts only this question among all prompts so far; each match adds 1.
        int nCount = 0;
        for (const test::ShownMessage& shown : m_prompts.Shown())
            nCount += shown.m_strText.find("Restart network monitoring") != std::string::npos;
        return nCount;
    };
    // The same adapter: no question.
    fnStoreAndClose("0000");
    QCOMPARE(fnQuestions(), 0);
    // Another one, No: the monitor keeps its adapter until the next start.
    m_prompts.QueueAnswer(MessageResult::No);
    fnStoreAndClose("0001");
    QCOMPARE(fnQuestions(), 1);
    QCOMPARE(nStops, 0);
    // The name in use is still "0000", although "0001" is what the settings now hold.
    QCOMPARE(m_pWindow->GetAdapterName(), std::string("0000"));
    // Another one again, Yes: restarted on it.
    m_prompts.QueueAnswer(MessageResult::Yes);
    fnStoreAndClose("0002");
    QCOMPARE(fnQuestions(), 2);
    QCOMPARE(nStops, 1);
    // "0001" is missing because its restart was refused.
    QCOMPARE(astrStartedOn, (std::vector<std::string>{"0000", "0002"}));
}

void CMainWindowTest::controlKeysSwitchTabs() {
    CWndListDlg* pWindow = StartWindow();
    QVERIFY(pWindow);
    pWindow->activateWindow();
    // Keys go to the widget with the focus, so the window has to be active before the first one is
    // sent.
    QVERIFY(QTest::qWaitForWindowActive(pWindow));
    QCOMPARE(pWindow->Sheet()->GetActiveIndex(), int(kPageNetwork));
    const struct {
        Qt::Key m_nKey;
        Qt::KeyboardModifiers m_modifiers;
        int m_nPage;
    } aSteps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, kPageRegistry},
        {Qt::Key_PageDown, Qt::ControlModifier, kPageProcess},
        {Qt::Key_Tab, Qt::ControlModifier, kPageNetstat},
        {Qt::Key_Tab, Qt::ControlModifier, kPageNetwork},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, kPageNetstat},
        {Qt::Key_PageUp, Qt::ControlModifier, kPageProcess},
        {Qt::Key_PageUp, Qt::ControlModifier, kPageRegistry},
    };
    // Every step starts on the page the last one reached. The fourth goes round from Netstat to
    // Network, and the fifth goes back the same way.
    for (const auto& step : aSteps) {
        // Looked up anew each time, because the focus can move with the page. Without a focused
        // widget the window itself gets the key.
        QWidget* pFocus = QApplication::focusWidget() ? QApplication::focusWidget() : pWindow;
        QTest::keyClick(pFocus, step.m_nKey, step.m_modifiers);
        QCOMPARE(pWindow->Sheet()->GetActiveIndex(), step.m_nPage);
        // The strip must follow when the page is changed by key and not by a click on it.
        QCOMPARE(pWindow->FolderTabs()->GetSelectedItem(), step.m_nPage);
    }
}

// Sets the global counters directly and waits for the panes to pick them up, which happens later
// in the event loop and not at the assignment.
void CMainWindowTest::statusPanesShowTheCountAndTheLight() {
    CWndListDlg* pWindow = StartWindow();
    QVERIFY(pWindow);
    QLabel* pPackets = pWindow->PaneText(ID_INDICATOR_PACKETS);
    QLabel* pBuffers = pWindow->PaneText(ID_INDICATOR_BUFFERS);
    QLabel* pLight = pWindow->PanePicture(ID_INDICATOR_BUFFERS);
    QVERIFY(pPackets && pBuffers && pLight);
    QCOMPARE(pPackets->parentWidget()->toolTip(), QStringLiteral("Total packets processed"));
    QCOMPARE(pBuffers->parentWidget()->toolTip(), QStringLiteral("Buffers free"));
    QCOMPARE(pWindow->PaneText(ID_INDICATOR_TIME)->parentWidget()->toolTip(),
             QStringLiteral("Current Time"));

    g_nTotalPacketsProcessed = 5;
    // The number follows the same run of spaces whatever its length; 5 and 1234 are not aligned to
    // the right.
    QTRY_COMPARE(pPackets->text(), QStringLiteral("       5"));
    // On reaching the limit the count starts again, and the global itself goes back to 0, not just
    // the text.
    g_nTotalPacketsProcessed = kPacketCountLimit;
    QTRY_COMPARE(pPackets->text(), QStringLiteral("       0"));
    QCOMPARE(g_nTotalPacketsProcessed.load(), 0u);
    g_nTotalPacketsProcessed = 1234;
    QTRY_COMPARE(pPackets->text(), QStringLiteral("       1234"));

    struct Step {
        int m_nFree;
        const char* m_pszPicture;
    };
    // Values on both sides of each change of colour: 30 is still green and 29 yellow, 10 is still
    // yellow and 9 red.
    const Step aSteps[] = {{31, "light_green"},  {30, "light_green"},  {29, "light_yellow"},
                           {11, "light_yellow"}, {10, "light_yellow"}, {9, "light_red"}};
    for (const Step& step : aSteps) {
        g_nBuffersFree = step.m_nFree;
        // At least two digits are shown, so 9 reads "09".
        QTRY_COMPARE(pBuffers->text(), QString::asprintf("      %02d", step.m_nFree));
        QCOMPARE(pLight->pixmap().toImage(),
                 LoadBitmap(QString::fromLatin1(step.m_pszPicture)).toImage());
    }
    // The global would otherwise keep the last step's 9 for the tests after this one.
    g_nBuffersFree = 0;
}

// Follows one round: minimised into the tray, animated by an attack, restored by a double click
// and hidden by the next one.
void CMainWindowTest::hideAndRestoreDriveTheTray() {
    CWndListDlg* pWindow = StartWindow();
    QVERIFY(pWindow);
    CSystemTray& tray = pWindow->Tray();
    QVERIFY(pWindow->isVisible());
    QCOMPARE(tray.Tip(), QStringLiteral("Nivlor"));
    QCOMPARE(tray.Menu()->defaultAction(), tray.Menu()->actions().first());

    // Minimising hides the window in the tray.
    pWindow->showMinimized();
    // Without a dialog open, minimising ends with the window hidden, not merely minimised.
    QTRY_VERIFY(pWindow->IsHidden());
    QVERIFY(!pWindow->isVisible());
    MenuStates(pWindow, tray.Menu());
    QCOMPARE(tray.Menu()->actions().first()->text(), QStringLiteral("Restore"));

    // An attack from the monitor thread while hidden.
    const std::string strHost(60, 'h');
    // The thread is joined before the event loop runs again. That works only because
    // NotifyAttack() returns without waiting for the GUI thread; the tray changes later, hence the
    // wait below.
    std::thread monitor([pWindow, &strHost] { pWindow->NotifyAttack(strHost); });
    monitor.join();
    QTRY_VERIFY(tray.IsAnimating());
    // The tip is cut at 63 characters: "Attack from " takes 12, which leaves 51 of the host's 60.
    QCOMPARE(tray.Tip(), QString::fromStdString("Attack from " + std::string(51, 'h')));
    // The frames go round: nine empty ones, then 112, 113, 114 and 102.
    QTRY_COMPARE(tray.CurrentIcon(), 112);
    QTRY_COMPARE(tray.CurrentIcon(), 102);

    // The tray's default command, a double click, restores the window.
    tray.HandleTrayActivation(QSystemTrayIcon::DoubleClick);
    // Checked without waiting: the double click restores the window, stops the animation and
    // resets icon and tip before it returns.
    QVERIFY(!pWindow->IsHidden());
    QVERIFY(pWindow->isVisible());
    QVERIFY(!tray.IsAnimating());
    QCOMPARE(tray.CurrentIcon(), IDR_MAINFRAME);
    QCOMPARE(tray.Tip(), QStringLiteral("Nivlor"));
    MenuStates(pWindow, tray.Menu());
    QCOMPARE(tray.Menu()->actions().first()->text(), QStringLiteral("&Hide"));

    // And hides it again.
    tray.HandleTrayActivation(QSystemTrayIcon::DoubleClick);
    QVERIFY(pWindow->IsHidden());
    QVERIFY(!pWindow->isVisible());
}

void CMainWindowTest::anAttackWhileShownChangesNothingInTheTray() {
    CWndListDlg* pWindow = StartWindow();
    QVERIFY(pWindow);
    // The window is visible, so this notification must have no effect on the tray.
    pWindow->NotifyAttack("gateway");
    // A notification already on its way when the window is restored.
    pWindow->OnCommand(ID_HIDE_RESTORE);
    // Sent while the window is hidden, but the next command shows it again before the event loop
    // has run. Whether the window is hidden has to be judged when the notification is handled, not
    // when it is sent.
    pWindow->NotifyAttack("gateway");
    pWindow->OnCommand(ID_HIDE_RESTORE);
    // Gives the queued notifications time to arrive; without it the checks would pass before
    // anything could go wrong.
    QTest::qWait(200);
    QCOMPARE(pWindow->Tray().Tip(), QStringLiteral("Nivlor"));
    QVERIFY(!pWindow->Tray().IsAnimating());
    QCOMPARE(pWindow->Tray().CurrentIcon(), IDR_MAINFRAME);
}

// Uses three windows in turn: one closed untouched, one resized and closed, and one that must open
// with the stored size.
void CMainWindowTest::sizeIsWrittenOnlyAfterAResizeAndRestored() {
    CWndListDlg* pWindow = StartWindow();
    QVERIFY(pWindow);
    const QSize templateSize = pWindow->size();
    QCOMPARE(pWindow->minimumSize(), templateSize);
    pWindow->close();
    QTRY_VERIFY(m_pWindow.isNull());
    // The default of -1 comes back only when nothing is stored, so an untouched window must not
    // write its size.
    QCOMPARE(GetProfileInt("21e", "CX", -1), -1);
    QCOMPARE(GetProfileInt("21e", "CY", -1), -1);

    pWindow = StartWindow();
    const QRect strip = pWindow->FolderTabs()->geometry();
    pWindow->resize(templateSize + QSize(60, 40));
    // For 60 more in width and 40 more in height the strip grows 60 wider and moves 40 down,
    // keeping its own height.
    QTRY_COMPARE(pWindow->FolderTabs()->geometry(), strip.adjusted(0, 40, 60, 40));
    // Smaller than the template is refused.
    pWindow->resize(templateSize - QSize(100, 100));
    QCOMPARE(pWindow->size(), templateSize);
    // The refused resize left the template size, so the larger one is set again for the close to
    // store.
    pWindow->resize(templateSize + QSize(60, 40));
    pWindow->close();
    QTRY_VERIFY(m_pWindow.isNull());
    QCOMPARE(GetProfileInt("21e", "CX", -1), templateSize.width() + 60);
    QCOMPARE(GetProfileInt("21e", "CY", -1), templateSize.height() + 40);

    pWindow = StartWindow();
    QCOMPARE(pWindow->size(), templateSize + QSize(60, 40));
    QCOMPARE(pWindow->FolderTabs()->geometry(), strip.adjusted(0, 40, 60, 40));
    // The restored size must not become the new minimum; that stays at the template's.
    QCOMPARE(pWindow->minimumSize(), templateSize);
}

// Log calls from a second thread are carried out on the GUI thread, and each returns its result to
// the caller.
void CMainWindowTest::linesFromAnotherThreadReachTheLog() {
    CWndListDlg* pWindow = StartWindow();
    QVERIFY(pWindow);
    QListWidget* pList = pWindow->Sheet()->Network()->ListBox();
    std::atomic<int> nIndex{-1};
    std::atomic<bool> bDone{false};
    std::string strBack;
    std::thread monitor([&] {
        ILogWindow& log = pWindow->GetLogWindow();
        nIndex = log.AppendLine("Type of attack: Back Orifice scanning");
        // A line is in the list when the call returns.
        strBack = log.GetLineText(log.GetLineCount() - 1);
        bDone = true;
    });
    // The GUI thread runs its loop until the thread's last call has been served.
    QTRY_VERIFY(bDone);
    monitor.join();
    // AppendLine() returned the index of the new line, 0 in an empty log.
    QCOMPARE(nIndex.load(), 0);
    QCOMPARE(pList->count(), 1);
    QCOMPARE(pList->item(0)->text(), QStringLiteral("Type of attack: Back Orifice scanning"));
    QCOMPARE(strBack, std::string("Type of attack: Back Orifice scanning"));
    // Bytes above 127 come back as they went in.
    const std::string strLatin = "Source IP: 10.0.0.7 (h\xf6st)";
    pWindow->GetLogWindow().AppendLine(strLatin);
    // The byte 0xF6 must survive the way into the list's Unicode text and back.
    QCOMPARE(pWindow->GetLogWindow().GetLineText(1), strLatin);
    pWindow->OnCommand(ID_VIEW_CLEAR_LOG);
    QCOMPARE(pList->count(), 0);
}

// Closes the window while two other activities still need it: a monitor sending lines and a
// Netstat walk. Both must have ended before the window is destroyed.
void CMainWindowTest::closeDeliversTheMonitorsLinesAndWaitsForTheWalk() {
    // A monitor that keeps sending lines until it is stopped, as a receive
    // loop reporting an attack at the moment of the close does.
    std::atomic<bool> bStop{false};
    std::thread monitor;
    std::atomic<int> nLinesAfterStop{0};
    auto fnStart = [&](IMainWindowHost& host) {
        monitor = std::thread([&host, &bStop, &nLinesAfterStop] {
            // At most about 20 seconds of lines.
            for (int nLine = 0; nLine < 20000; ++nLine) {
                // Returns only when the GUI thread has put the line into the list, so the monitor
                // depends on that thread until its last line.
                host.GetLogWindow().AppendLine("line " + std::to_string(nLine));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // Some lines still follow the stop: the thread ends only when the count reaches 6.
                // The close must go on serving them, or the join in fnStop would never return.
                if (bStop && ++nLinesAfterStop > 5)
                    break;
            }
        });
    };
    auto fnStop = [&] {
        // The flag has to be set before the join, since the thread looks at it to know when to
        // end.
        bStop = true;
        monitor.join();
    };
    // A walk still filling the list when the window closes: the agent takes
    // its time over each table's first answer, a connection, and the walk
    // then lists it.
    std::atomic<bool> bWalkEnded{false};
    // Stands in for the SNMP agent: the loader fills in the two entry points the walk calls and
    // reports success.
    m_fnNetstatAgent = [&bWalkEnded](SnmpExtensionEntryPoints& entryPoints, DWORD&) {
        entryPoints.m_pfnSnmpExtensionInit = [](DWORD) { return true; };
        entryPoints.m_pfnSnmpExtensionQuery = [&bWalkEnded](BYTE, SnmpVarBindList& varBinds,
                                                            AsnInteger32& nStatus, AsnInteger32&) {
            nStatus = SNMP_ERRORSTATUS_NOERROR;
            SnmpVarBind& bind = varBinds.front();
            const AsnObjectIdentifier tcpState = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
            if (bind.m_name == tcpState) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                bind.m_name = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1, 0, 0, 0, 0, 80, 0, 0, 0, 0, 0};
                bind.m_value.m_asnType = ASN_INTEGER;
                bind.m_value.m_nNumber = 2;
                return true;
            }
            // Past the tables.
            bind.m_name = {1, 3, 6, 1, 2, 1, 8};
            // Reached by every other request, whose answer lies outside the connection table, so
            // it marks that the walk has got past the slow entry.
            bWalkEnded = true;
            return true;
        };
        return true;
    };
    CWndListDlg* pWindow = StartWindow(fnStart, fnStop);
    QVERIFY(pWindow);

    // The Resolve command is enabled only on the Netstat tab, so that tab has to be in front
    // first.
    ClickTab(pWindow, kPageNetstat);
    pWindow->OnCommand(ID_RESOLVE);
    QVERIFY(pWindow->IsResolveOn());
    QCOMPARE(pWindow->ToolBar()->GetButtonPicture(ID_RESOLVE), 1);

    bool bEndedBeforeDestroyed = false;
    // The walk's state is taken at the very moment of destruction; reading it after the wait below
    // could not tell which came first.
    connect(pWindow, &QObject::destroyed, this, [&] { bEndedBeforeDestroyed = bWalkEnded; });
    pWindow->close();
    // Checked straight after close() without waiting: the call itself must have let the walk and
    // the monitor finish.
    QVERIFY(bWalkEnded);
    QVERIFY(nLinesAfterStop > 0);
    QTRY_VERIFY(m_pWindow.isNull());
    QVERIFY(bEndedBeforeDestroyed);
    // The Netstat flags, stored as their opposites.
    QCOMPARE(GetProfileInt("Settings", "ResolveEnabled", -1), 0);
    QCOMPARE(GetProfileInt("Settings", "EstablishedEnabled", -1), 1);
}

// With no tray, a hidden window could not be brought back, so both ways into hiding, the setting
// and minimising, must leave it within reach.
void CMainWindowTest::withoutATrayTheWindowStaysReachable() {
    WriteProfileInt("Settings", "RunMinimized", 1);
    // The prompts keep the messages of earlier tests, so only the increase by one is checked.
    const std::size_t nShownBefore = m_prompts.Shown().size();
    CWndListDlg* pWindow = StartWindow({}, {}, false);
    QVERIFY(pWindow);
    const std::vector<test::ShownMessage> shown = m_prompts.Shown();
    QCOMPARE(shown.size(), nShownBefore + 1);
    QCOMPARE(shown.back().m_strText, std::string("System tray not loaded"));
    QVERIFY(!pWindow->Tray().IsEnabled());
    // "RunMinimized" would leave it out of reach: it starts shown...
    QVERIFY(pWindow->isVisible());
    QVERIFY(!pWindow->IsHidden());
    // ...and minimises as any window does.
    pWindow->showMinimized();
    // Leaves time for the change of state to be handled, so that a wrong hiding would show.
    QTest::qWait(100);
    QVERIFY(!pWindow->IsHidden());
    QVERIFY(pWindow->isMinimized());
}

} // namespace

QTEST_MAIN(CMainWindowTest)
#include "main_window_test.moc"
