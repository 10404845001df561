// The monitor thread: writes the banner, checks the system and runs the
// capture until the stop event asks it to end. The stop event (the main
// window's, manual reset) is signalled while no receive loop runs and is
// how the user-interface thread asks a running loop to stop.
#pragma once

#include "host/main_window_host.h"
#include "platform/net/capture_device.h"

#include <functional>
#include <memory>

namespace nivlor {

// Opens the capture device the driver is to use: live on an interface, or a file.
using CaptureDeviceFactory =
    std::function<std::unique_ptr<ICaptureDevice>(CaptureOpenError& error)>;

// The thread procedure. The caller creates the stop event unsignalled and
// loads the monitor settings before starting it. Returns -1 when the sockets
// cannot be started, otherwise 0.
int MonitorThreadProc(IMainWindowHost& mainWindow, CaptureDeviceFactory fnOpenDevice);
// Live capture on the interface that "AdapterName" names in the adapter list.
int MonitorThreadProc(IMainWindowHost& mainWindow);

// Returns when no receive loop runs any more: at once when the stop event is
// signalled, else after signalling it and seeing the loop reset it (looked at
// every 10 milliseconds) or no monitor thread running any more. A stop asked
// for while a thread is still starting can return before its receive loop
// begins; ask again until the thread has ended.
void StopMonitor(IMainWindowHost& mainWindow);

// Live capture through libpcap on the interface fnResolve names for the bind
// key, with the capture buffer "Advanced" "CaptureBufferSize" (KiB) as it is
// when the device opens; fnClosed gets the device's counts when it closes.
CaptureDeviceFactory
MakeLiveCaptureFactory(BindKeyResolver fnResolve,
                       std::function<void(const CaptureStatistics&)> fnClosed = {});

} // namespace nivlor
