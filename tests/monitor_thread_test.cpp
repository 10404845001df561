#include "analysis/dispatch.h"
#include "analysis/monitor_settings.h"
#include "capture/monitor_thread.h"
#include "settings/profile.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace nivlor {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kBanner = {
    "Nivlor v.1.95 build 0811", "Back Orifice and NetBus protection.", "(c) Orbanex Ltd.", ""};

// A device factory that notes whether capture was tried and opens nothing.
struct CountingFactory {
    std::shared_ptr<std::atomic<int>> m_pnCalls = std::make_shared<std::atomic<int>>(0);
    CaptureDeviceFactory Make() const {
        return [pnCalls = m_pnCalls](CaptureOpenError& error) -> std::unique_ptr<ICaptureDevice> {
            ++*pnCalls;
            error.m_nFailure = CaptureFailure::DeviceMissing;
            error.m_dwSystemError = ERROR_FILE_NOT_FOUND;
            return nullptr;
        };
    }
};

// Runs StopMonitor on another thread and tells whether it returned within the
// time; a StopMonitor that hangs fails the test instead of blocking it.
bool StopMonitorReturnsWithin(IMainWindowHost& host, std::chrono::milliseconds limit) {
    auto stopped = std::async(std::launch::async, [&host] { StopMonitor(host); });
    return stopped.wait_for(limit) == std::future_status::ready;
}

class MonitorThreadTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("NIVLOR_OS"); }

    test::TempRegistry m_registry;
    test::CTestHost m_host;
};

TEST_F(MonitorThreadTest, SystemsWithoutCaptureWriteOneLineAndStayIdle) {
    struct Case {
        const char* m_pszOs;
        const char* m_pszLine;
    };
    const Case aCases[] = {
        {"nt", "Network monitoring is not available under Windows NT"},
        {"other", "Nivlor runs only on Win9x"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszOs);
        setenv("NIVLOR_OS", testCase.m_pszOs, 1);
        test::CTestHost host;
        CountingFactory factory;
        EXPECT_EQ(MonitorThreadProc(host, factory.Make()), 0);
        std::vector<std::string> expected = kBanner;
        expected.push_back(testCase.m_pszLine);
        EXPECT_EQ(host.m_log.Lines(), expected);
        EXPECT_EQ(*factory.m_pnCalls, 0);
        EXPECT_TRUE(host.m_stopEvent.IsSignalled());
        EXPECT_TRUE(StopMonitorReturnsWithin(host, 5s));
        EXPECT_TRUE(host.m_stopEvent.IsSignalled());
    }
}

TEST_F(MonitorThreadTest, SettingsAreReloadedWhenTheThreadEnds) {
    setenv("NIVLOR_OS", "nt", 1);
    GetMonitorSettings(true);
    ASSERT_TRUE(WriteProfileInt("Advanced", "AnswerMode", 1));
    EXPECT_EQ(GetMonitorSettings(false).m_nAnswerMode, 0);
    MonitorThreadProc(m_host, CountingFactory().Make());
    EXPECT_EQ(GetMonitorSettings(false).m_nAnswerMode, 1);
}

TEST_F(MonitorThreadTest, CaptureThatCannotStartLeavesTheMonitorIdle) {
    // The adapter names an interface that does not exist: the bind fails.
    m_host.m_strAdapterName = "0007";
    std::thread monitor([this] {
        MonitorThreadProc(
            m_host, MakeLiveCaptureFactory([](const AdapterBindKey&) { return "nivlor-no0"; }));
    });
    monitor.join();
    std::vector<std::string> astrLines = m_host.m_log.Lines();
    ASSERT_GE(astrLines.size(), kBanner.size());
    EXPECT_EQ(std::vector<std::string>(astrLines.begin(), astrLines.begin() + 4), kBanner);
    for (const std::string& strLine : astrLines)
        EXPECT_NE(strLine, "Starting network monitoring");
    std::vector<test::ShownMessage> shown = m_host.m_prompts.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_strCaption, "Error");
    EXPECT_TRUE(m_host.m_stopEvent.IsSignalled());
    EXPECT_TRUE(StopMonitorReturnsWithin(m_host, 5s));
}

// A host whose adapter name is handed out only when the test says so: the
// monitor thread is then held in its first step, before the event is signalled.
class CHeldHost : public test::CTestHost {
public:
    std::string GetAdapterName() const override {
        m_entered.set_value();
        m_release.get_future().wait();
        return {};
    }
    mutable std::promise<void> m_entered;
    mutable std::promise<void> m_release;
};

TEST_F(MonitorThreadTest, StopAskedWhileTheThreadStartsReturnsOnceItEnds) {
    setenv("NIVLOR_OS", "nt", 1);
    CHeldHost host;
    std::thread monitor([&host] { MonitorThreadProc(host, CountingFactory().Make()); });
    host.m_entered.get_future().wait();
    // The event is still unsignalled: StopMonitor signals it and waits for a
    // reset that an idle thread never makes, until the thread has ended.
    auto stopped = std::async(std::launch::async, [&host] { StopMonitor(host); });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
    host.m_release.set_value();
    EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
    monitor.join();
}

} // namespace
} // namespace nivlor
