#include "startup/startup_sequence.h"

#include "analysis/attack_report.h"
#include "analysis/bo_key_table.h"
#include "analysis/monitor_settings.h"
#include "analysis/port_scan.h"
#include "capture/adapter_registry.h"
#include "disinfect/pending_deletions.h"
#include "disinfect/trojan_removal.h"
#include "platform/win32/registry.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "settings/user_installation.h"
#include "settings/work_folder.h"

#include <chrono>
#include <optional>

namespace nivlor {

namespace {

// A stop asked for while the thread is still starting can return before its
// receive loop begins; it is asked again after this long.
constexpr std::chrono::milliseconds kStopRetryInterval{10};

} // namespace

CStartupSequence::~CStartupSequence() {
    StopMonitor();
    if (m_tableBuilder.joinable())
        m_tableBuilder.join();
}

bool CStartupSequence::OpenStore(std::string& strError) {
    // The monitor thread asks for them again; it waits only for what is unfinished.
    if (!m_tableBuilder.joinable())
        m_tableBuilder = std::thread([] {
            GetBoKeyTable();
            GetPortScanDetector();
        });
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
    // An installed program lays out a new user's work folder itself.
    if (const std::optional<InstalledProgram> program = FindInstalledProgram())
        SetUpUserInstallation(*program, DefaultUserWorkFolder(), prompts);
    // Without a work folder the program goes on in the current directory;
    // the infected files it could not move wait for a start that finds the
    // folder of their quarantine.
    if (nivlor::SetUpWorkFolder(prompts))
        CarryOutPendingDeletions(prompts);
}

std::string CStartupSequence::ReadAdapterName() const {
    return GetProfileString(kSectionSettings, kKeyAdapterName, kDefaultAdapterName);
}

void CStartupSequence::StartMonitor(IMainWindowHost& mainWindow, CaptureDeviceFactory fnOpenDevice,
                                    std::function<void()> fnEnded) {
    SetTrojanRemovalRoutine(&RemoveTrojan);
    GetMonitorSettings(true);
    // A thread that ended by itself is joined before the next one starts.
    if (m_monitorThread.joinable())
        StopMonitor();
    m_pMainWindow = &mainWindow;
    m_monitorEnded.Reset();
    m_monitorThread = std::thread(
        [this, &mainWindow, fnOpenDevice = std::move(fnOpenDevice), fnEnded = std::move(fnEnded)] {
            MonitorThreadProc(mainWindow, fnOpenDevice);
            m_monitorEnded.Set();
            if (fnEnded)
                fnEnded();
        });
}

void CStartupSequence::StopMonitor() {
    if (!m_monitorThread.joinable())
        return;
    while (!m_monitorEnded.IsSignalled()) {
        nivlor::StopMonitor(*m_pMainWindow);
        m_monitorEnded.Wait(kStopRetryInterval);
    }
    m_monitorThread.join();
}

void CStartupSequence::WaitForMonitor() {
    if (m_monitorThread.joinable())
        m_monitorThread.join();
}

} // namespace nivlor
