// The start-up of the running system, shared by the windows and the console
// face: the registry store, the adapter list, the work folder, the adapter
// choice, the monitor settings and the monitor thread, in that order. The face
// builds its main window between reading the adapter name and starting the
// monitor, and decides which capture device the monitor opens.
#pragma once

#include "capture/monitor_thread.h"
#include "host/main_window_host.h"
#include "host/prompts.h"
#include "platform/win32/event.h"
#include "platform/net/net_interfaces.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace nivlor {

class CStartupSequence {
public:
    CStartupSequence() = default;
    // Stops a monitor thread that still runs.
    ~CStartupSequence();
    CStartupSequence(const CStartupSequence&) = delete;
    CStartupSequence& operator=(const CStartupSequence&) = delete;

    // Opens the registry file that holds the profile; false with the line
    // that says why it cannot be used. The analysis tables that the monitor
    // thread needs before capture starts are built meanwhile on a thread of
    // their own, while the later steps run.
    bool OpenStore(std::string& strError);
    // Writes this machine's network interfaces into the adapter list and
    // keeps them for GetInterfaces.
    void MirrorInterfaces();
    const std::vector<NetInterface>& GetInterfaces() const { return m_aInterfaces; }
    // Makes "Settings" "Location" the current directory; an empty one is
    // reported through prompts. The installed program first lays out the
    // work folder of a user who has none. In the work folder, the infected
    // files that could not be moved into its quarantine before are moved now.
    void SetUpWorkFolder(IPrompts& prompts);
    // "Settings" "AdapterName" as it is stored now.
    std::string ReadAdapterName() const;

    // Puts the trojan removal in place, reloads the monitor settings and
    // starts the monitor thread on mainWindow, whose stop event must be
    // unsignalled and which must outlive the thread; fnOpenDevice opens the
    // capture device. fnEnded is called on the thread as its last act, so a
    // face can wake at once. Called again after StopMonitor, it starts the
    // monitoring anew on the same window (the user chose another adapter).
    void StartMonitor(IMainWindowHost& mainWindow, CaptureDeviceFactory fnOpenDevice,
                      std::function<void()> fnEnded = {});
    // True once a started monitor thread has returned.
    bool HasMonitorEnded() const { return m_monitorEnded.IsSignalled(); }
    // Asks the monitor thread to stop until it has ended, and joins it.
    // Nothing to do when none was started.
    void StopMonitor();
    // Waits until the monitor thread ends by itself (the end of a capture
    // file) and joins it.
    void WaitForMonitor();

private:
    std::vector<NetInterface> m_aInterfaces;
    IMainWindowHost* m_pMainWindow = nullptr;
    std::thread m_tableBuilder;
    std::thread m_monitorThread;
    // Set when the monitor thread returns; a stop waits on it.
    CEvent m_monitorEnded;
};

} // namespace nivlor
