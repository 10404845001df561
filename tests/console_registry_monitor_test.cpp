// The installed program's console face with the default watch list: another
// process adds a start-up value, the question comes on standard output and
// "n" on standard input takes the value out of the registry again.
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
#include <string>
#include <thread>
#include <unistd.h>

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

TEST(ConsoleRegistryMonitorTest, NoTakesANewStartUpValueOut) {
    test::TempRegistry registry;
    const fs::path root = registry.Folder();
    const fs::path work = root / "work";
    const fs::path windows = root / "windows";
    fs::create_directories(windows);
    std::ofstream(windows / "win.ini", std::ios::binary) << "[windows]\r\nload=\r\nrun=\r\n";
    std::ofstream(windows / "system.ini", std::ios::binary) << "[boot]\r\nshell=Explorer.exe\r\n";
    setenv("NIVLOR_WINDIR", windows.c_str(), 1);
    ASSERT_TRUE(RunToEnd("/bin/bash", {"bash", NIVLOR_SOURCE_DIR "/tools/install.sh",
                                       NIVLOR_BINARY_DIR, work.string()}));

    int aPipe[2];
    ASSERT_EQ(pipe(aPipe), 0);
    test::StartedProcessStreams streams;
    streams.m_nStdin = aPipe[0];
    streams.m_strStdout = (root / "out.txt").string();
    streams.m_strStderr = (root / "err.txt").string();
    test::CStartedProcess program({(work / "nivlor").string(), "--console", "--interface", "lo"},
                                  streams);
    close(aPipe[0]);
    auto fnOutputHas = [&](const std::string& strText) {
        return test::ReadWholeFile(root / "out.txt").find(strText) != std::string::npos;
    };
    // The monitor thread starts once the registry monitor has taken its state.
    ASSERT_TRUE(WaitUntil([&] { return fnOutputHas("Adapter name:"); }))
        << test::ReadWholeFile(root / "err.txt");

    ASSERT_TRUE(RunToEnd((work / "nivlor-reg").string(),
                         {"nivlor-reg", "add", std::string("HKLM\\") + kRunPath, "/v", "Intruder",
                          "/d", "/tmp/intruder -q", "/f"}));
    ASSERT_TRUE(RunValueExists("Intruder"));
    ASSERT_TRUE(WaitUntil([&] { return fnOutputHas("(Yes/No)?"); }));
    EXPECT_TRUE(fnOutputHas("Nivlor: New record in registry found:\n\nKey:              Machine "
                            "Run\nValue name: Intruder\nValue data:   /tmp/intruder -q\n\nDo "
                            "you allow this changes?\n(Yes/No)?"))
        << test::ReadWholeFile(root / "out.txt");
    ASSERT_EQ(write(aPipe[1], "n\n", 2), 2);
    EXPECT_TRUE(WaitUntil([] { return !RunValueExists("Intruder"); }));

    close(aPipe[1]);
    kill(program.Pid(), SIGTERM);
    EXPECT_TRUE(program.WaitForEnd().m_bEnded);
    unsetenv("NIVLOR_WINDIR");
}

} // namespace
} // namespace nivlor
