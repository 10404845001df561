#include "capture/startup_sequence.h"

#include "analysis/attack_report.h"
#include "analysis/monitor_settings.h"
#include "capture/adapter_registry.h"
#include "disinfect/trojan_removal.h"
#include "platform/registry.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "settings/work_folder.h"

#include <chrono>

namespace nivlor {

namespace {

// A stop asked for while the thread is still starting can return before its
// receive loop begins; it is asked again after this long.
constexpr std::chrono::milliseconds kStopRetryInterval{10};

} // namespace

CStartupSequence::~CStartupSequence() {
    StopMonitor();
}

bool CStartupSequence::OpenStore(std::string& strError) {
    const std::string strRegistry = RegistryFilePath();
    const LONG lResult = OpenRegistryStore(strRegistry);
    if (lResult != ERROR_SUCCESS) {
        const std::string strReason = RegistryFailureText();
        strError = "cannot open the registry store " + strRegistry;
        if (!strReason.empty())
            strError += ": " + strReason + " (error #" + std::to_string(lResult) + ")";
        return false;
    }
    return true;
}

void CStartupSequence::MirrorInterfaces() {
    m_aInterfaces = ListNetInterfaces();
    MirrorNetInterfaces(m_aInterfaces);
}

void CStartupSequence::SetUpWorkFolder(IPrompts& prompts) {
    // The result is not used: without a work folder the program goes on in
    // the current directory.
    nivlor::SetUpWorkFolder(prompts);
}

std::string CStartupSequence::ReadAdapterName() const {
    return GetProfileString(kSectionSettings, kKeyAdapterName, kDefaultAdapterName);
}

void CStartupSequence::StartMonitor(IMainWindowHost& mainWindow,
                                    CaptureDeviceFactory fnOpenDevice) {
    SetTrojanRemovalRoutine(&RemoveTrojan);
    GetMonitorSettings(true);
    m_pMainWindow = &mainWindow;
    m_bMonitorEnded = false;
    m_monitorThread = std::thread([this, &mainWindow, fnOpenDevice = std::move(fnOpenDevice)] {
        MonitorThreadProc(mainWindow, fnOpenDevice);
        m_bMonitorEnded = true;
    });
}

void CStartupSequence::StopMonitor() {
    if (!m_monitorThread.joinable())
        return;
    while (!m_bMonitorEnded) {
        nivlor::StopMonitor(*m_pMainWindow);
        std::this_thread::sleep_for(kStopRetryInterval);
    }
    m_monitorThread.join();
}

void CStartupSequence::WaitForMonitor() {
    if (m_monitorThread.joinable())
        m_monitorThread.join();
}

} // namespace nivlor
