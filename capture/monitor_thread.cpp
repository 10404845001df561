#include "capture/monitor_thread.h"

#include "analysis/attack_report.h"
#include "analysis/bo_key_table.h"
#include "analysis/monitor_settings.h"
#include "analysis/port_scan.h"
#include "capture/adapter_registry.h"
#include "capture/capture_driver.h"
#include "capture/net_adapters.h"
#include "platform/win32/event.h"
#include "platform/win32/os_version.h"
#include "settings/product_info.h"
#include "settings/profile.h"
#include "settings/settings.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace nivlor {

namespace {

constexpr std::size_t kMaxAdapterNameLength = 255;
constexpr std::chrono::milliseconds kStopPollInterval{10};

// Monitor threads between their first step and their end. A stop asked for
// before a thread has signalled the event would otherwise wait for a reset
// that an idle thread never makes.
std::atomic<int> g_nRunningMonitorThreads{0};

class CRunningMonitorThread {
public:
    CRunningMonitorThread() { ++g_nRunningMonitorThreads; }
    ~CRunningMonitorThread() { --g_nRunningMonitorThreads; }
    CRunningMonitorThread(const CRunningMonitorThread&) = delete;
    CRunningMonitorThread& operator=(const CRunningMonitorThread&) = delete;
};

// The sockets the attack report and the counter-replies use need no start-up
// here; kept as a step so that a platform that does need one has its place.
bool StartSockets() {
    return true;
}
void StopSockets() {}

} // namespace

CaptureDeviceFactory
MakeLiveCaptureFactory(BindKeyResolver fnResolve,
                       std::function<void(const CaptureStatistics&)> fnClosed) {
    return [fnResolve = std::move(fnResolve),
            fnClosed = std::move(fnClosed)](CaptureOpenError& error) {
        LiveCaptureOptions options;
        options.m_nBufferBytes =
            GetProfileIntInRange(kSectionAdvanced, kKeyCaptureBufferSize, kDefaultCaptureBufferSize,
                                 kMinCaptureBufferSize, kMaxCaptureBufferSize) *
            1024;
        options.m_fnClosed = fnClosed;
        return std::unique_ptr<ICaptureDevice>(
            CPcapCaptureDevice::OpenLive(fnResolve, error, std::move(options)));
    };
}

int MonitorThreadProc(IMainWindowHost& mainWindow, CaptureDeviceFactory fnOpenDevice) {
    CRunningMonitorThread running;
    std::string strAdapterName = mainWindow.GetAdapterName().substr(0, kMaxAdapterNameLength);
    ILogWindow& logWindow = mainWindow.GetLogWindow();
    logWindow.AppendLine(kProductVersionLine);
    logWindow.AppendLine("Back Orifice and NetBus protection.");
    logWindow.AppendLine("(c) Orbanex Ltd.");
    logWindow.AppendLine("");

    if (!StartSockets()) {
        logWindow.AppendLine(
            "This program will only work under Windows 95/98 with Winsock 2 installed.");
        mainWindow.GetStopEvent().Set();
        return -1;
    }
    // No receive loop runs yet: a stop request from now on returns at once.
    mainWindow.GetStopEvent().Set();

    if (IsWindowsNt()) {
        logWindow.AppendLine("Network monitoring is not available under Windows NT");
    } else if (IsWindows9x()) {
        // Built here, so the first datagram and the first segment do not pay for them.
        GetBoKeyTable();
        GetPortScanDetector();
        // Reports are written on a thread of their own, all of them before
        // this thread ends.
        CAttackReportThread reports(mainWindow);
        CCaptureDriver driver(std::move(fnOpenDevice));
        driver.StartCapture(MakeAdapterKey(strAdapterName), mainWindow);
    } else {
        logWindow.AppendLine("Nivlor runs only on Win9x");
    }

    GetMonitorSettings(true);
    StopSockets();
    return 0;
}

int MonitorThreadProc(IMainWindowHost& mainWindow) {
    return MonitorThreadProc(mainWindow, MakeLiveCaptureFactory(ResolveAdapterInterface));
}

void StopMonitor(IMainWindowHost& mainWindow) {
    CEvent& stopEvent = mainWindow.GetStopEvent();
    if (stopEvent.IsSignalled())
        return;
    stopEvent.Set();
    // The receive loop resets the event once it has closed the device.
    while (stopEvent.IsSignalled() && g_nRunningMonitorThreads > 0)
        std::this_thread::sleep_for(kStopPollInterval);
}

} // namespace nivlor
