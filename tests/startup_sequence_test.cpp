#include "analysis/attack_report.h"
#include "analysis/monitor_settings.h"
#include "capture/adapter_registry.h"
#include "startup/startup_sequence.h"
#include "disinfect/trojan_removal.h"
#include "platform/net/capture_device.h"
#include "settings/profile.h"
#include "support/pcap_file.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A registry and a work folder of the test's own, and an empty capture file:
// a receive loop on it runs until it is told to stop.
class StartupSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldFolder = fs::current_path();
        m_work = fs::path(m_registry.Folder()) / "work";
        fs::create_directories(m_work);
        m_capture = fs::path(m_registry.Folder()) / "empty.pcap";
        test::CPcapWriter(m_capture.string()).Close();
        ASSERT_TRUE(WriteProfileString("Settings", "Location", m_work.c_str()));
        m_pOldRemoval = SetTrojanRemovalRoutine(nullptr);
    }
    void TearDown() override {
        SetTrojanRemovalRoutine(m_pOldRemoval);
        fs::current_path(m_oldFolder);
    }

    CaptureDeviceFactory EmptyCaptureFile() const {
        return [strPath = m_capture.string()](
                   CaptureOpenError& error) -> std::unique_ptr<ICaptureDevice> {
            return CPcapCaptureDevice::OpenFile(strPath, {0, 0xa0, 0x24, 0x5b, 0x1c, 0x0e}, error);
        };
    }
    // True once the receive loop has started, looked at for at most five seconds.
    bool MonitoringStarted() const {
        for (int nTry = 0; nTry < 500; ++nTry) {
            for (const std::string& strLine : m_host.m_log.Lines())
                if (strLine == "Starting network monitoring")
                    return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    test::TempRegistry m_registry;
    test::CTestHost m_host;
    fs::path m_oldFolder, m_work, m_capture;

private:
    TrojanRemovalRoutine m_pOldRemoval = nullptr;
};

TEST_F(StartupSequenceTest, RunsEveryStepAndStopsTheRunningMonitor) {
    ASSERT_TRUE(WriteProfileString("Settings", "AdapterName", "0003"));
    ASSERT_TRUE(WriteProfileInt("Advanced", "AnswerMode", 0));
    GetMonitorSettings(true);
    ASSERT_TRUE(WriteProfileInt("Advanced", "AnswerMode", 1));

    CStartupSequence startup;
    std::string strError;
    ASSERT_TRUE(startup.OpenStore(strError)) << strError;
    startup.MirrorInterfaces();
    ASSERT_FALSE(startup.GetInterfaces().empty());
    EXPECT_FALSE(FindAdapterOfInterface(startup.GetInterfaces().front().m_strName).empty());
    startup.SetUpWorkFolder(m_host.m_prompts);
    EXPECT_EQ(fs::current_path(), m_work);
    EXPECT_TRUE(m_host.m_prompts.Shown().empty());
    EXPECT_EQ(startup.ReadAdapterName(), "0003");

    startup.StartMonitor(m_host, EmptyCaptureFile());
    EXPECT_EQ(GetMonitorSettings(false).m_nAnswerMode, 1);
    EXPECT_EQ(SetTrojanRemovalRoutine(&RemoveTrojan), &RemoveTrojan);
    ASSERT_TRUE(MonitoringStarted());
    EXPECT_FALSE(startup.HasMonitorEnded());

    startup.StopMonitor();
    EXPECT_TRUE(startup.HasMonitorEnded());
    // A second stop, as the destructor makes, finds nothing to do.
    startup.StopMonitor();
}

// The end of the scope stops and joins the thread: a thread left running
// would end the process, and one left on the host would touch it after the test.
TEST_F(StartupSequenceTest, DestructionStopsAMonitorThatStillRuns) {
    {
        CStartupSequence startup;
        startup.StartMonitor(m_host, EmptyCaptureFile());
        EXPECT_TRUE(MonitoringStarted());
    }
    // Nothing is written once the sequence is gone.
    const int nLinesAfter = m_host.m_log.GetLineCount();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_host.m_log.GetLineCount(), nLinesAfter);
}

TEST_F(StartupSequenceTest, StopRightAfterTheStartEndsTheMonitor) {
    CStartupSequence startup;
    startup.StartMonitor(m_host, EmptyCaptureFile());
    startup.StopMonitor();
    EXPECT_TRUE(startup.HasMonitorEnded());
}

TEST_F(StartupSequenceTest, AStoreThatCannotBeOpenedIsNamed) {
    // A folder in the place of the database file.
    const fs::path folder = fs::path(m_registry.Folder()) / "not-a-database";
    fs::create_directories(folder);
    setenv("NIVLOR_REGISTRY", folder.c_str(), 1);
    CStartupSequence startup;
    std::string strError;
    EXPECT_FALSE(startup.OpenStore(strError));
    EXPECT_EQ(strError, "cannot open the registry store " + folder.string() +
                            ": the registry file " + folder.string() + " is a folder (error #110)");
    setenv("NIVLOR_REGISTRY", m_registry.DatabasePath().c_str(), 1);
}

} // namespace
} // namespace nivlor
