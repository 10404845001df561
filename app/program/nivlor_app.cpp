/*
 * Runs the desktop program from opening the store to the end of the event loop. Run takes the
 * instance lock before it creates the QApplication, so a second start can hand over and leave
 * without any window. InitInstance then opens the channel for later starts, builds the main window
 * with the services it needs and hooks up the stop signals. From there on, socket notifiers bring
 * second starts and signals into the event loop, where they may touch the window.
 */
#include "app/program/nivlor_app.h"

#include "app/host/gui_prompts.h"
#include "app/common/resource_pictures.h"
#include "app/window/wnd_list_dlg.h"
#include "capture/adapter_registry.h"
#include "capture/monitor_thread.h"
#include "platform/win32/registry.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr int kSecondStartTimeoutMs = 2000;

// SIGINT and SIGTERM close the main window as Exit does; the handler only
// writes to this pipe, read on the user-interface thread.
int g_anStopSignalPipe[2] = {-1, -1};

// Runs in signal context, where little more than write is allowed, so closing the window is left
// to the notifier in WatchStopSignals. The pipe does not block; if it is full the byte is lost,
// which does no harm because the unread ones already wake the notifier.
void OnStopSignal(int) {
    const char chSignal = 1;
    [[maybe_unused]] ssize_t nWritten = write(g_anStopSignalPipe[1], &chSignal, 1);
}

void PrintError(const std::string& strText) {
    std::fprintf(stderr, "nivlor: %s\n", strText.c_str());
}

} // namespace

CNivlorApp::CNivlorApp() = default;

CNivlorApp::~CNivlorApp() = default;

// CNivlorApp outlives the QApplication, which is local to this function. Qt objects held as
// members must therefore not be used once it returns.
int CNivlorApp::Run(int argc, char** argv) {
    std::string strError;
    if (!m_startup.OpenStore(strError)) {
        PrintError(strError);
        return 1;
    }
    m_strRegistryPath = RegistryFilePath();
    int nExitCode = 0;
    // Before the application object, which starts threads of its own.
    if (!ActivatePreviousInstance(nExitCode))
        return nExitCode;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nivlor"));
    QApplication::setOrganizationName(QStringLiteral("Orbanex"));
    // The main window's close ends the program, not its last window.
    QApplication::setQuitOnLastWindowClosed(false);
    if (!InitInstance())
        return 1;
    // The start reads large files once (the package database's lists among
    // them); the heap they leave free goes back to the system.
    malloc_trim(0);
    const int nStatus = QApplication::exec();
    // The channel's notifier and timer go with the application's event loop.
    m_pChannelTimer.reset();
    m_pChannelNotifier.reset();
    return nStatus;
}

// The lock decides who is first; the channel is used only by the loser, to ask the holder to come
// forward. Both derive from the registry path, so instances with different registries do not
// hinder each other.
bool CNivlorApp::ActivatePreviousInstance(int& nExitCode) {
    if (m_instanceLock.Acquire(m_strRegistryPath))
        return true;
    if (AskToComeForward(InstanceChannelPath(m_strRegistryPath), kSecondStartTimeoutMs)) {
        nExitCode = 0;
    } else {
        PrintError("Nivlor already runs with the registry " + m_strRegistryPath);
        nExitCode = 1;
    }
    return false;
}

bool CNivlorApp::InitInstance() {
    InitResourcePictures();
    // Listening starts before the window exists; OnSecondStart checks m_pMainWnd for that reason.
    ListenForSecondStarts();

    m_pPrompts = std::make_unique<CGuiPrompts>(qApp);
    m_startup.MirrorInterfaces();
    m_startup.SetUpWorkFolder(*m_pPrompts);

    MainWindowServices services;
    services.m_pPrompts = m_pPrompts.get();
    // The window starts and stops the monitor through these two functions, so it needs no
    // knowledge of the start-up sequence. They capture this, so the application object must
    // outlive their use.
    services.m_fnStartMonitor = [this](IMainWindowHost& mainWindow,
                                       std::function<void()> fnEnded) {
        m_startup.StartMonitor(mainWindow, MakeLiveCaptureFactory(ResolveAdapterInterface),
                               std::move(fnEnded));
    };
    services.m_fnStopMonitor = [this] { m_startup.StopMonitor(); };
    try {
        m_pMainWnd = new CWndListDlg(std::move(services));
        // A false result ends the start without a message from here; an exception from the
        // constructor or from Start is printed below.
        if (!m_pMainWnd->Start())
            return false;
    } catch (const std::exception& error) {
        PrintError(std::string("the main window could not be made: ") + error.what());
        return false;
    }
    // Done last, so until the window is up SIGINT and SIGTERM keep the handling they had before.
    WatchStopSignals();
    return true;
}

// A failure here is reported but does not stop the program: it runs on with neither notifier nor
// timer.
void CNivlorApp::ListenForSecondStarts() {
    std::string strError;
    if (!m_channel.Listen(InstanceChannelPath(m_strRegistryPath), strError)) {
        PrintError("second starts cannot reach this one: " + strError);
        return;
    }
    m_pChannelNotifier =
        std::make_unique<QSocketNotifier>(m_channel.WatchedDescriptor(), QSocketNotifier::Read);
    // This class is no QObject, so the notifier serves as its own context and the connection ends
    // with it. The timer below does the same.
    QObject::connect(m_pChannelNotifier.get(), &QSocketNotifier::activated,
                     m_pChannelNotifier.get(), [this] { OnSecondStart(); });
    m_pChannelTimer = std::make_unique<QTimer>();
    m_pChannelTimer->setSingleShot(true);
    QObject::connect(m_pChannelTimer.get(), &QTimer::timeout, m_pChannelTimer.get(),
                     [this] { OnSecondStart(); });
}

// Called by both the notifier and the timer. Each call serves what is waiting, brings the window
// forward if Serve counted at least one request, and sets the timer anew for the next connection
// to drop; a negative time means there is none to wait for.
void CNivlorApp::OnSecondStart() {
    if (m_channel.Serve() > 0 && m_pMainWnd)
        m_pMainWnd->ActivateForSecondStart();
    const int nNextDropMs = m_channel.MillisecondsToNextDrop();
    if (nNextDropMs >= 0)
        m_pChannelTimer->start(nNextDropMs);
    else
        m_pChannelTimer->stop();
}

void CNivlorApp::WatchStopSignals() {
    if (pipe2(g_anStopSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_pStopSignal = std::make_unique<QSocketNotifier>(g_anStopSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_pStopSignal.get(), &QSocketNotifier::activated, m_pStopSignal.get(), [this] {
        char chSignal = 0;
        // Empties the pipe, so several signals in a row lead to one close. The loop ends because
        // the read end does not block; otherwise the last read would hang the user interface.
        while (read(g_anStopSignalPipe[0], &chSignal, 1) == 1) {
        }
        if (m_pMainWnd)
            m_pMainWnd->close();
    });
    // The handlers are installed after the pipe and its notifier, so OnStopSignal always has a
    // valid descriptor to write to.
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls that support it resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace nivlor
