// nivlor --console --netstat and --processes run as the real program: the
// rows once, columns joined by tabs, and the end.
#include "support/isolated_network.h"
#include "support/started_process.h"
#include "support/test_sockets.h"
#include "support/text_file.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace nivlor {
namespace {

namespace fs = std::filesystem;

// Both streams arrive split into lines. The default -1 lies outside the 0 to 255 of an exit
// status, so a run that hangs fails a test's comparison with 0 or 2.
struct RunResult {
    int m_nStatus = -1; // exit status, or -1 when it did not end within a minute
    std::vector<std::string> m_astrOut;
    std::vector<std::string> m_astrErr;
};

// The arguments come by value because the path of the built program is put in front of them. The
// output files carry the test process's pid, so two test processes running at once do not write to
// the same files; calls within one process follow each other and can reuse the names.
RunResult RunNivlor(std::vector<std::string> astrArguments) {
    const std::string strOut =
        (fs::temp_directory_path() / ("nivlor-listing-" + std::to_string(getpid()))).string();
    const std::string strErr = strOut + ".err";
    astrArguments.insert(astrArguments.begin(), NIVLOR_BINARY_DIR "/app/nivlor");
    RunResult result;
    {
        // The inner block destroys the process object before its output files are read and
        // removed.
        test::CStartedProcess program(astrArguments, {-1, strOut, strErr});
        result.m_nStatus = program.WaitForEnd(std::chrono::seconds(60)).m_nExitStatus;
    }
    result.m_astrOut = test::ReadLines(strOut);
    result.m_astrErr = test::ReadLines(strErr);
    fs::remove(strOut);
    fs::remove(strErr);
    return result;
}

std::string HostName() {
    char szName[256] = "";
    // The size passed is one short and the buffer starts zeroed, so a name that fills it still
    // ends in a zero byte.
    gethostname(szName, sizeof szName - 1);
    return szName;
}

// The exact comparison needs a network namespace of its own, where the sockets made here are not
// mixed with those of the machine. It must be entered before they are made, because a socket
// belongs to the namespace it was created in.
TEST(ConsoleListingsTest, NetstatPrintsEachRowOnceAsTabbedColumns) {
    if (!test::IsolateNetwork())
        GTEST_SKIP() << "cannot make a network namespace (needs root)";
    test::CTestSockets sockets;
    const int nListener = sockets.ListenTcp("0.0.0.0", 80);
    int nAccepted = -1;
    // Both ends of the connection are on this machine, so it takes two rows: port 80 towards
    // 40001, and 40001 towards 80.
    ASSERT_GE(sockets.ConnectTcp("127.0.0.1", 40001, "127.0.0.1", 80, nListener, nAccepted), 0);
    ASSERT_GE(sockets.BindUdp("127.0.0.1", 137), 0);
    const std::string strHost = HostName();

    RunResult all = RunNivlor({"--console", "--netstat"});
    ASSERT_EQ(all.m_nStatus, 0) << ::testing::PrintToString(all.m_astrErr);
    EXPECT_EQ(all.m_astrOut, (std::vector<std::string>{
                                 "TCP\t" + strHost + ":http\t0.0.0.0:0\tLISTENING",
                                 "TCP\t" + strHost + ":http\tlocalhost:40001\tESTABLISHED",
                                 "TCP\t" + strHost + ":40001\tlocalhost:http\tESTABLISHED",
                                 "UDP\t" + strHost + ":netbios-ns\t*.*.*.*\tLISTENING",
                             }));
    EXPECT_TRUE(all.m_astrErr.empty());

    RunResult established = RunNivlor({"--console", "--netstat", "--resolve", "--established"});
    ASSERT_EQ(established.m_nStatus, 0);
    // Rows 1 and 2 of the full list are the two ends of the connection; the TCP listener in row 0
    // and the UDP socket in row 3 must drop out.
    EXPECT_EQ(established.m_astrOut,
              std::vector<std::string>(all.m_astrOut.begin() + 1, all.m_astrOut.begin() + 3));
}

TEST(ConsoleListingsTest, ProcessesPrintEachRowWithItsDetailRows) {
    // /bin/sleep can be reached through a symbolic link, while the Full Path row is compared with
    // the resolved path.
    const std::string strSleep = fs::canonical("/bin/sleep").string();
    test::CStartedProcess sleeper({strSleep, "600"});
    ASSERT_TRUE(sleeper.WaitForProgram(strSleep));

    RunResult result = RunNivlor({"--console", "--processes"});
    ASSERT_EQ(result.m_nStatus, 0) << ::testing::PrintToString(result.m_astrErr);
    const std::string strIdLine = "\tProcess ID\t" + std::to_string(sleeper.Pid());
    // Found by pid, since other sleep processes may be running. The main row of the process stands
    // directly above its Process ID row.
    auto it = std::find(result.m_astrOut.begin(), result.m_astrOut.end(), strIdLine);
    ASSERT_NE(it, result.m_astrOut.end());
    ASSERT_NE(it, result.m_astrOut.begin());
    // rfind from position 0 can match at the start alone, so a result of 0 means the row begins
    // with this text.
    EXPECT_EQ(it[-1].rfind("sleep\tGNU core utilities\t", 0), 0u) << it[-1];
    EXPECT_EQ(std::count(it[-1].begin(), it[-1].end(), '\t'), 4) << it[-1];
    ASSERT_LT(it + 2, result.m_astrOut.end());
    EXPECT_EQ(it[1], "\tFull Path\t" + strSleep);
    EXPECT_EQ(it[2], "\tPriority Class\tNORMAL_PRIORITY_CLASS (32)");
}

// A program whose path holds a line break, a tab and an escape sequence can
// neither forge a row of the listing nor reach the terminal with raw bytes.
TEST(ConsoleListingsTest, AProgramPathCannotForgeRowsOrReachTheTerminal) {
    const fs::path folder = fs::temp_directory_path() / ("nivlor-forge-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // After the line break comes text shaped like a whole row: five columns with four tabs between
    // them, then the escape sequence that turns terminal text red.
    const std::string strForged = "sleep\n1\tforged.exe\t1\tNormal\t0\x1b[31m";
    const fs::path program = folder / strForged;
    fs::copy_file("/bin/sleep", program);
    {
        test::CStartedProcess sleeper({program.string(), "600"});
        ASSERT_TRUE(sleeper.WaitForProgram(program.string()));
        RunResult result = RunNivlor({"--console", "--processes"});
        ASSERT_EQ(result.m_nStatus, 0) << ::testing::PrintToString(result.m_astrErr);
        bool bEscapedSeen = false;
        for (const std::string& strLine : result.m_astrOut) {
            EXPECT_NE(strLine.rfind("1\tforged.exe", 0), 0u) << "a forged row: " << strLine;
            EXPECT_EQ(strLine.find('\x1b'), std::string::npos) << strLine;
            // Proves the program was listed; without it the two checks above would also pass on a
            // listing that left it out. The line break comes out as the text \x0A, then the 1,
            // then \x09 for the tab.
            bEscapedSeen |= strLine.find("sleep\\x0A1\\x09forged.exe") != std::string::npos;
        }
        EXPECT_TRUE(bEscapedSeen) << ::testing::PrintToString(result.m_astrOut);
    }
    fs::remove_all(folder);
}

TEST(ConsoleListingsTest, ListingOptionsOutOfPlaceAreRefused) {
    const std::pair<std::vector<std::string>, const char*> aCases[] = {
        {{"--console", "--resolve"}, "--resolve is only used with --netstat"},
        {{"--console", "--established"}, "--established is only used with --netstat"},
        {{"--console", "--netstat", "--processes"}, "use one of them alone"},
        {{"--console", "--processes", "--interface", "lo"}, "use one of them alone"},
    };
    for (const auto& [astrArguments, pszMessage] : aCases) {
        RunResult result = RunNivlor(astrArguments);
        EXPECT_EQ(result.m_nStatus, 2) << pszMessage;
        ASSERT_EQ(result.m_astrErr.size(), 1u) << pszMessage;
        EXPECT_NE(result.m_astrErr[0].find(pszMessage), std::string::npos) << result.m_astrErr[0];
        EXPECT_TRUE(result.m_astrOut.empty()) << pszMessage;
    }
}

} // namespace
} // namespace nivlor
