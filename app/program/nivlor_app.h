// The desktop program's application object: it selects the registry that
// holds the profile, refuses a second instance on that registry (the second
// start asks the first to come to the front and exits with no window, tray
// icon or thread), makes the work folder current and builds the main
// window, which starts the monitor thread. Then the message loop runs until
// the main window closes.
#pragma once

#include "startup/startup_sequence.h"
#include "platform/files/instance_channel.h"
#include "platform/files/instance_lock.h"

#include <QPointer>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

namespace nivlor {

class CGuiPrompts;
class CWndListDlg;

class CNivlorApp {
public:
    CNivlorApp();
    ~CNivlorApp();
    CNivlorApp(const CNivlorApp&) = delete;
    CNivlorApp& operator=(const CNivlorApp&) = delete;

    // Start-up and the message loop; the process's exit status.
    int Run(int argc, char** argv);

private:
    // False when another instance runs on this registry; nExitCode then says
    // whether it was asked to come forward (0) or could not be (1).
    bool ActivatePreviousInstance(int& nExitCode);
    // Steps after the application object exists: the channel, the work
    // folder, the main window. False when no main window was made.
    bool InitInstance();
    void ListenForSecondStarts();
    void OnSecondStart();
    void WatchStopSignals();

    CStartupSequence m_startup;
    CInstanceLock m_instanceLock;
    std::string m_strRegistryPath;
    CInstanceChannel m_channel;
    std::unique_ptr<QSocketNotifier> m_pChannelNotifier;
    // Serves the channel again when a silent connection's time is up.
    std::unique_ptr<QTimer> m_pChannelTimer;
    std::unique_ptr<CGuiPrompts> m_pPrompts;
    QPointer<CWndListDlg> m_pMainWnd;
    std::unique_ptr<QSocketNotifier> m_pStopSignal;
};

} // namespace nivlor
