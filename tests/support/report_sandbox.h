// A fixture for tests of the detectors: the attack reports they make go
// through the real ShowAttack into a test host, a work folder and a Windows
// directory of the test's own, on a temporary registry, with the network
// isolated so that reverse look-ups never leave the machine. Only sound
// output and trojan removal are recorded instead of run.
#pragma once

#include "analysis/attack_report_detail.h"
#include "platform/services/sound_player.h"
#include "settings/profile.h"
#include "support/isolated_network.h"
#include "support/temp_registry.h"
#include "support/test_host.h"
#include "support/text_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace nivlor::test {

inline constexpr const char* kSandboxWarningSound = "/sounds/warning.wav";
inline constexpr const char* kSandboxInfectedSound = "/sounds/infected.wav";

namespace detail {
inline std::mutex g_sandboxMutex;
inline std::vector<std::string> g_sandboxEvents;
inline std::vector<int> g_sandboxLinesBeforeRemovals;

inline void RecordSandboxEvent(const std::string& strEvent) {
    std::lock_guard lock(g_sandboxMutex);
    g_sandboxEvents.push_back(strEvent);
}

inline int RecordSandboxRemoval(AttackType nType, IMainWindowHost& mainWindow) {
    RecordSandboxEvent("removal " + std::to_string(static_cast<int>(nType)));
    std::lock_guard lock(g_sandboxMutex);
    g_sandboxLinesBeforeRemovals.push_back(mainWindow.GetLogWindow().GetLineCount());
    return 0;
}

class CRecordingSoundPlayer : public ISoundPlayer {
public:
    void PlayWaveFile(const std::string& strPath) override {
        RecordSandboxEvent("sound " + strPath);
    }
};
} // namespace detail

class ReportSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsolateNetwork())
            GTEST_SKIP() << "no network namespace of our own: look-ups would ask the name server";
        m_oldFolder = std::filesystem::current_path();
        m_work = std::filesystem::path(m_registry.Folder()) / "work";
        m_windows = std::filesystem::path(m_registry.Folder()) / "windows";
        std::filesystem::create_directories(m_work);
        std::filesystem::create_directories(m_windows / "system");
        std::filesystem::current_path(m_work);
        setenv("NIVLOR_WINDIR", m_windows.c_str(), 1);
        // Reports never reach the machine's own system log.
        setenv("NIVLOR_SYSLOG_SOCKET", (m_work / "syslog.sock").c_str(), 1);
        ASSERT_TRUE(WriteProfileString("Settings", "WarningSound", kSandboxWarningSound));
        ASSERT_TRUE(WriteProfileString("Settings", "InfectedSound", kSandboxInfectedSound));
        ClearEvents();
        m_pOldPlayer = SetSoundPlayer(&m_player);
        m_pOldRemoval = SetTrojanRemovalRoutine(&detail::RecordSandboxRemoval);
        m_bInPlace = true;
    }
    void TearDown() override {
        if (!m_bInPlace)
            return;
        SetTrojanRemovalRoutine(m_pOldRemoval);
        SetSoundPlayer(m_pOldPlayer);
        unsetenv("NIVLOR_WINDIR");
        unsetenv("NIVLOR_SYSLOG_SOCKET");
        std::filesystem::current_path(m_oldFolder);
    }

    // Sounds started and trojan removals run, in order.
    std::vector<std::string> Events() const {
        std::lock_guard lock(detail::g_sandboxMutex);
        return detail::g_sandboxEvents;
    }
    // The log window's line count when each trojan removal began.
    std::vector<int> LinesBeforeRemovals() const {
        std::lock_guard lock(detail::g_sandboxMutex);
        return detail::g_sandboxLinesBeforeRemovals;
    }
    void ClearEvents() {
        std::lock_guard lock(detail::g_sandboxMutex);
        detail::g_sandboxEvents.clear();
        detail::g_sandboxLinesBeforeRemovals.clear();
    }
    std::vector<std::string> LogFileLines() const { return ReadLines(m_work / "nivlor.log"); }
    void PutInWindowsDirectory(const char* pszName) const {
        std::ofstream(m_windows / pszName) << "MZ";
    }
    void PutInSystemDirectory(const char* pszName) const {
        std::ofstream(m_windows / "system" / pszName) << "MZ";
    }

    TempRegistry m_registry;
    CTestHost m_host;
    std::filesystem::path m_work, m_windows;

private:
    detail::CRecordingSoundPlayer m_player;
    std::filesystem::path m_oldFolder;
    ISoundPlayer* m_pOldPlayer = nullptr;
    TrojanRemovalRoutine m_pOldRemoval = nullptr;
    bool m_bInPlace = false;
};

} // namespace nivlor::test
