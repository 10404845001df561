// The installed program's console face with the default watch list: another
// process adds a start-up value, the question comes on standard output and
// "n" on standard input takes the value out of the registry again; SIGTERM
// ends the program while the question waits.
#include "platform/win32/registry_key.h"
#include "support/child_process.h"
#include "support/started_process.h"
#include "support/temp_registry.h"
#include "support/text_file.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
constexpr auto kWaitLimit = std::chrono::seconds(20);
constexpr const char* kRunPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Waits, a bounded time, until fnDone holds.
template <typename Condition> bool WaitUntil(Condition fnDone) {
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool RunValueExists(const std::string& strName) {
    CRegKeyHandle key;
    RegValue value;
    return key.Open(HKEY_LOCAL_MACHINE, kRunPath, KEY_READ) == ERROR_SUCCESS &&
           ReadValue(key.Get(), strName, value) == ERROR_SUCCESS;
}

bool RunToEnd(const std::string& strProgram, const std::vector<std::string>& astrArgv) {
    test::CChildProcess child;
    return child.Start(strProgram, astrArgv) && child.EndedWithStatus(0);
}

// The program installed in a registry of the test's own, its standard
// input a pipe the test writes the answers into, its output in files.
class ConsoleRegistryMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_registry.Folder();
        m_work = m_root / "work";
        const fs::path windows = m_root / "windows";
        fs::create_directories(windows);
        std::ofstream(windows / "win.ini", std::ios::binary) << "[windows]\r\nload=\r\nrun=\r\n";
        std::ofstream(windows / "system.ini", std::ios::binary)
            << "[boot]\r\nshell=Explorer.exe\r\n";
        setenv("NIVLOR_WINDIR", windows.c_str(), 1);
        ASSERT_TRUE(RunToEnd("/bin/bash", {"bash", NIVLOR_SOURCE_DIR "/tools/install.sh",
                                           NIVLOR_BINARY_DIR, m_work.string()}));

        int aPipe[2];
        ASSERT_EQ(pipe(aPipe), 0);
        test::StartedProcessStreams streams;
        streams.m_nStdin = aPipe[0];
        streams.m_strStdout = (m_root / "out.txt").string();
        streams.m_strStderr = (m_root / "err.txt").string();
        m_pProgram = std::make_unique<test::CStartedProcess>(
            std::vector<std::string>{(m_work / "nivlor").string(), "--console", "--interface",
                                     "lo"},
            streams);
        close(aPipe[0]);
        m_nAnswers = aPipe[1];
        // The monitor thread starts once the registry monitor has taken its state.
        ASSERT_TRUE(WaitUntil([&] { return OutputHas("Adapter name:"); }))
            << test::ReadWholeFile(m_root / "err.txt");
    }
    void TearDown() override {
        if (m_nAnswers >= 0)
            close(m_nAnswers);
        m_pProgram.reset();
        unsetenv("NIVLOR_WINDIR");
    }

    bool OutputHas(const std::string& strText) const {
        return test::ReadWholeFile(m_root / "out.txt").find(strText) != std::string::npos;
    }
    // Another process adds a start-up value; the program asks about it.
    void AddIntruderAndWaitForTheQuestion() {
        ASSERT_TRUE(RunToEnd((m_work / "nivlor-reg").string(),
                             {"nivlor-reg", "add", std::string("HKLM\\") + kRunPath, "/v",
                              "Intruder", "/d", "/tmp/intruder -q", "/f"}));
        ASSERT_TRUE(RunValueExists("Intruder"));
        ASSERT_TRUE(WaitUntil([&] { return OutputHas("(Yes/No)?"); }));
    }

    test::TempRegistry m_registry;
    fs::path m_root, m_work;
    std::unique_ptr<test::CStartedProcess> m_pProgram;
    int m_nAnswers = -1; // the write end of the program's standard input
};

TEST_F(ConsoleRegistryMonitorTest, NoTakesANewStartUpValueOut) {
    AddIntruderAndWaitForTheQuestion();
    EXPECT_TRUE(OutputHas("Nivlor: New record in registry found:\n\nKey:              Machine "
                          "Run\nValue name: Intruder\nValue data:   /tmp/intruder -q\n\nDo "
                          "you allow this changes?\n(Yes/No)?"))
        << test::ReadWholeFile(m_root / "out.txt");
    ASSERT_EQ(write(m_nAnswers, "n\n", 2), 2);
    EXPECT_TRUE(WaitUntil([] { return !RunValueExists("Intruder"); }));

    close(std::exchange(m_nAnswers, -1));
    kill(m_pProgram->Pid(), SIGTERM);
    EXPECT_TRUE(m_pProgram->WaitForEnd().m_bEnded);
}

// SIGTERM while a question waits for its answer ends the program as it does
// when idle: the question gets the answer closing it gives (No, so the value
// is taken out), though standard input stays open without an answer.
TEST_F(ConsoleRegistryMonitorTest, SigtermEndsTheProgramWhileAQuestionWaits) {
    AddIntruderAndWaitForTheQuestion();
    kill(m_pProgram->Pid(), SIGTERM);
    const test::ProcessEnd end = m_pProgram->WaitForEnd(std::chrono::seconds(5));
    EXPECT_TRUE(end.m_bEnded) << test::ReadWholeFile(m_root / "out.txt");
    EXPECT_EQ(end.m_nExitStatus, 0);
    EXPECT_FALSE(RunValueExists("Intruder"));
}

} // namespace
} // namespace nivlor
