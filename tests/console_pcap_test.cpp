// The console face run as a real process on captures the test writes.
#include "platform/files/instance_lock.h"
#include "platform/win32/registry.h"
#include "settings/profile.h"
#include "support/frame_builder.h"
#include "support/isolated_network.h"
#include "support/manual_page.h"
#include "support/own_system_file.h"
#include "support/pcap_file.h"
#include "support/sample_trojan.h"
#include "support/smtp_sink.h"
#include "support/temp_registry.h"
#include "support/text_file.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <pcap/pcap.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::kHostMac;
using test::kPeerMac;
using test::ReadLines;

// Passed as --mac to tell a replay which address is this computer's. StartLines expects the same
// six bytes back, written with dashes.
constexpr const char* kHostMacText = "02:00:5e:10:00:01";
// The child leaves with this status when it cannot enter its namespace, before the program is
// started. It differs from the 0, 1 and 2 the tests expect of the program and from the 126 and 127
// of Start, so a test can skip instead of fail.
constexpr int kExitNoNamespace = 77;
// How long Finish waits before it kills the program.
constexpr auto kRunLimit = std::chrono::seconds(60);

// The -1 also stands for a failed fork, an end by a signal and a kill after kRunLimit, so a
// comparison with a real exit status fails in those cases too.
struct RunResult {
    int m_nStatus = -1; // exit status, or -1 when the program did not exit by itself
    std::vector<std::string> m_astrOut;
    std::vector<std::string> m_astrErr;
};

// The time text of a report, which the comparison below does not fix.
const std::regex kTimeLine(R"(Time: The time is \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4})"
                           R"( \[Local GMT bias \+0:00\])");

// The whole line must match the pattern before it is replaced. A time text in another form, or
// with a bias other than +0:00, stays as it is and makes the comparison fail, so the form of the
// line is still tested. A day below 10 has a blank in place of its first digit.
std::vector<std::string> WithoutTimes(std::vector<std::string> astrLines) {
    for (std::string& strLine : astrLines)
        if (std::regex_match(strLine, kTimeLine))
            strLine = "Time: <time>";
    return astrLines;
}

// One report as the console prints it and the mail quotes it: five lines, the separator of 73
// dashes first. Without a host name the brackets after the address stay empty.
std::vector<std::string> ReportLines(const char* pszAttack, const char* pszSource,
                                     const char* pszPorts, const char* pszHost = "") {
    return {std::string(73, '-'), std::string("Type of attack: ") + pszAttack, "Time: <time>",
            std::string("Source IP: ") + pszSource + " (" + pszHost + ")",
            std::string("Ports: ") + pszPorts};
}

// The same attack as nivlor.log records it. Here the separator closes the record instead of
// opening it, and it has 71 dashes, not 73.
std::vector<std::string> RecordLines(const char* pszAttack, const char* pszSource,
                                     const char* pszPorts) {
    return {std::string("Type of attack: ") + pszAttack, "Time: <time>",
            std::string("Source IP: ") + pszSource + " ()", std::string("Ports: ") + pszPorts,
            std::string(71, '-')};
}

// Runs the built program on a registry and folders of the test's own. SetUp writes the settings, a
// test adds captures and further settings, Start launches the program with its three standard
// streams on files, and Finish waits and reads the output back. The stream files have fixed names
// in the registry's folder, so a test runs one program at a time and reads the output before the
// next Start, which removes it.
class ConsolePcapTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_work = fs::path(m_registry.Folder()) / "work";
        m_windows = fs::path(m_registry.Folder()) / "windows";
        fs::create_directories(m_work);
        fs::create_directories(m_windows / "system");
        // The program's own files are then found in m_work: the tests look there for nivlor.log
        // and the Infected folder, and put NIVLOR.SIG there.
        ASSERT_TRUE(WriteProfileString("Settings", "Location", m_work.c_str()));
        // No sound device here, and no counter-replies out of the namespace.
        ASSERT_TRUE(WriteProfileInt("Settings", "PlayWarning", 0));
        ASSERT_TRUE(WriteProfileInt("Settings", "PlayInfected", 0));
        ASSERT_TRUE(WriteProfileInt("Advanced", "AnswerMode", 1));
        // The program is a process of its own and reads these settings from the database, so the
        // store is closed before it starts. A test that changes settings later also closes the
        // store before its next run.
        CloseRegistryStore();
    }

    // Starts nivlor with the arguments; with bIsolate in a network namespace of
    // its own in which only loopback is up, so look-ups never leave the machine.
    // The answer lines are its standard input.
    pid_t Start(const std::vector<std::string>& astrArguments, bool bIsolate,
                const std::string& strAnswers = "") {
        std::vector<std::string> astrArgv = {NIVLOR_BINARY_DIR "/app/nivlor"};
        astrArgv.insert(astrArgv.end(), astrArguments.begin(), astrArguments.end());
        std::vector<char*> apArgv;
        // The pointers lead into the strings of astrArgv, which therefore must not change or go
        // away before execv.
        for (std::string& strArgument : astrArgv)
            apArgv.push_back(strArgument.data());
        // execv finds the end of the arguments by this null pointer.
        apArgv.push_back(nullptr);
        // The environment is set in the test process and inherited through fork. UTC gives the
        // bias +0:00 that kTimeLine asks for and the +00:00 at the end of the JSON times, wherever
        // the test runs.
        setenv("TZ", "UTC", 1);
        setenv("NIVLOR_WINDIR", m_windows.c_str(), 1);
        // The system log copies go to a socket of the test's, bound or not.
        setenv("NIVLOR_SYSLOG_SOCKET", SyslogPath().c_str(), 1);
        // A value set in the environment of the test run would otherwise reach the program.
        unsetenv("NIVLOR_OS");
        // The last run's output must not pass for this one's before the child starts.
        std::error_code ignored;
        fs::remove(OutPath(), ignored);
        fs::remove(ErrPath(), ignored);
        // The answers are complete before the program starts, so it can read them as soon as it
        // asks. With no answers the file is empty and a read meets the end at once.
        std::ofstream(InPath(), std::ios::trunc) << strAnswers;

        // From here to execv the child leaves by _exit and not by exit, which would run the test
        // process's exit handlers and write out its buffered output a second time.
        pid_t pid = fork();
        if (pid == 0) {
            // Entered in the child alone, so the test process stays in the network it was in.
            if (bIsolate && !test::detail::EnterOwnNetworkNamespace())
                _exit(kExitNoNamespace);
            int nIn = open(InPath().c_str(), O_RDONLY);
            int nOut = open(OutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int nErr = open(ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // 126 means that a stream file could not be opened, 127 below that execv failed;
            // either shows up as the run's status and not as an end without a trace.
            if (nIn < 0 || nOut < 0 || nErr < 0)
                _exit(126);
            // The program finds its streams under the numbers 0, 1 and 2, which stay open across
            // execv.
            dup2(nIn, 0);
            dup2(nOut, 1);
            dup2(nErr, 2);
            execv(apArgv[0], apArgv.data());
            _exit(127);
        }
        // Negative when fork failed. Finish accepts that value, but a caller that sends signals to
        // the pid must check it first.
        return pid;
    }

    // Waits for the program to end (killing it after the limit) and collects its output.
    RunResult Finish(pid_t pid) {
        RunResult result;
        // A failed fork must stop here: waitpid with -1 would wait for whatever child the test
        // process has, and kill with -1 would reach far beyond the program.
        if (pid < 0)
            return result;
        int nStatus = 0;
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        pid_t done = 0;
        // WNOHANG makes waitpid return 0 while the program runs, so the loop can look at the
        // deadline every 10 ms; a blocking wait would hang along with the program.
        while ((done = waitpid(pid, &nStatus, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Still running after the limit: the second waitpid collects the killed child so that no
        // zombie stays, and the status is left at -1.
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &nStatus, 0);
        } else if (WIFEXITED(nStatus)) {
            // Reached for an end by exit alone. A program ended by a signal keeps the -1.
            result.m_nStatus = WEXITSTATUS(nStatus);
        }
        // Read after the program has ended, so the last lines it wrote are there.
        result.m_astrOut = ReadLines(OutPath());
        result.m_astrErr = ReadLines(ErrPath());
        return result;
    }

    // With bIsolate the caller has to compare the status with kExitNoNamespace before it judges
    // the output, since in that case the program was not started at all.
    RunResult Run(const std::vector<std::string>& astrArguments, bool bIsolate,
                  const std::string& strAnswers = "") {
        return Finish(Start(astrArguments, bIsolate, strAnswers));
    }

    // True once the program's output (or the file given) holds the line (at most 20 seconds).
    bool WaitForOutputLine(const std::string& strLine, const fs::path& output = {}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // The file is read afresh in each round and whole lines are compared, so a line that
            // is half written does not match yet and is found in a later round. An empty path
            // stands for standard output.
            for (const std::string& strText : ReadLines(output.empty() ? OutPath() : output))
                if (strText == strLine)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path InPath() const { return fs::path(m_registry.Folder()) / "stdin"; }
    fs::path OutPath() const { return fs::path(m_registry.Folder()) / "stdout"; }
    fs::path SyslogPath() const { return fs::path(m_registry.Folder()) / "syslog.sock"; }
    fs::path ErrPath() const { return fs::path(m_registry.Folder()) / "stderr"; }

    // The writer is gone by the time the caller has the path. An empty frame list gives a capture
    // without records. The check is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::string WritePcap(const std::string& strName, const std::vector<Bytes>& aFrames) {
        std::string strPath = (fs::path(m_registry.Folder()) / strName).string();
        test::CPcapWriter writer(strPath);
        EXPECT_TRUE(writer.IsOpen());
        for (const Bytes& frame : aFrames)
            writer.Write(frame);
        return strPath;
    }

    // The ten lines a replay prints before its first report, blank ones included. The adapter name
    // is the file's name without its folder, so a caller passes "attacks.pcap" and not the path.
    std::vector<std::string> StartLines(const std::string& strFileName) {
        return {"Nivlor v.1.95 build 0811",
                "Back Orifice and NetBus protection.",
                "(c) Orbanex Ltd.",
                "",
                "Adapter name: " + strFileName,
                "Current network address: 02-00-5e-10-00-01",
                "",
                "Starting network monitoring",
                "Allocated 99072 bytes for buffer",
                ""};
    }

    // Its folder holds what the fixture makes: the database, the captures, the stream files, the
    // syslog socket and the two folders below. SetUp derives the paths from it.
    test::TempRegistry m_registry;
    fs::path m_work;
    // Handed to the program as NIVLOR_WINDIR, so that it works on this folder and not on one of
    // the machine's.
    fs::path m_windows;
};

Bytes NetBusProData() {
    // 32 bytes of filler with the twelve bytes of the pattern at offset 16, so they fill bytes 16
    // to 27 and four filler bytes follow.
    Bytes data(32, 0x41);
    const Bytes pattern = {0x5B, 0xBC, 0x62, 0xAE, 0x64, 0xB7, 0x6E, 0x84, 0x8C, 0xBC, 0x68, 0xAF};
    std::copy(pattern.begin(), pattern.end(), data.begin() + 16);
    return data;
}

// Twelve frames must give four reports. The first three are ordinary traffic, the banner is
// dropped, and the six frames of the port 23 probes are three pairs of probe and refusal, of which
// the second pair repeats the first and adds nothing.
TEST_F(ConsolePcapTest, ReportsTheAttacksOfACaptureInOrderAndEnds) {
    using test::PaddedToMinimum;
    using test::TcpFrame;
    using test::UdpFrame;
    const Bytes banner = {'N', 'e', 't', 'B', 'u', 's', ' ', '1', '.', '7', '0', '\r'};
    const std::vector<Bytes> aFrames = {
        // Ordinary traffic first: name service, a web page, an ARP request.
        UdpFrame(kHostMac, kPeerMac, "10.0.0.9", 53, "10.0.0.1", 33000, Bytes(40, 0x11)),
        TcpFrame(kHostMac, kPeerMac, "10.0.0.9", 80, "10.0.0.1", 33001, 0x18, Bytes(100, 'x')),
        test::EthernetFrame(test::kBroadcastMac, kPeerMac, 0x0806, Bytes(28, 0)),
        // A Back Orifice ping under key 4242.
        UdpFrame(kHostMac, kPeerMac, "10.0.0.5", 1042, "10.0.0.1", 31337,
                 test::BoPacket(4242, test::kBoPing)),
        // A NetBus 2.0 Pro pattern.
        TcpFrame(kHostMac, kPeerMac, "10.0.0.6", 1500, "10.0.0.1", 20034, 0x18, NetBusProData()),
        // A NetBus 1.x banner while no NetBus component is installed: dropped.
        TcpFrame(kHostMac, kPeerMac, "10.0.0.6", 12345, "10.0.0.1", 1501, 0x18, banner),
        // A probe of closed port 23, refused; the same again; one from another port.
        PaddedToMinimum(TcpFrame(kHostMac, kPeerMac, "10.0.0.7", 4001, "10.0.0.1", 23, 0x02)),
        PaddedToMinimum(TcpFrame(kPeerMac, kHostMac, "10.0.0.1", 23, "10.0.0.7", 4001, 0x14)),
        PaddedToMinimum(TcpFrame(kHostMac, kPeerMac, "10.0.0.7", 4001, "10.0.0.1", 23, 0x02)),
        PaddedToMinimum(TcpFrame(kPeerMac, kHostMac, "10.0.0.1", 23, "10.0.0.7", 4001, 0x14)),
        PaddedToMinimum(TcpFrame(kHostMac, kPeerMac, "10.0.0.7", 4002, "10.0.0.1", 23, 0x02)),
        PaddedToMinimum(TcpFrame(kPeerMac, kHostMac, "10.0.0.1", 23, "10.0.0.7", 4002, 0x14)),
    };
    const std::string strPcap = WritePcap("attacks.pcap", aFrames);

    // Isolated, so a look-up of the source addresses finds no name and the brackets in the
    // expected reports stay empty.
    RunResult result = Run({"--console", "--pcap", strPcap, "--mac", kHostMacText}, true);
    if (result.m_nStatus == kExitNoNamespace)
        GTEST_SKIP()
            << "cannot make a network namespace (needs root): look-ups would leave the machine";
    ASSERT_EQ(result.m_nStatus, 0) << ::testing::PrintToString(result.m_astrErr);

    std::vector<std::string> expected = StartLines("attacks.pcap");
    std::vector<std::string> expectedRecords;
    // The port column shows the attacker's port first. For the scans this holds although the
    // refusal that completes a pair goes the other way, from 23 to 4001.
    const char* aapszReports[][3] = {
        {"Back Orifice scanning", "10.0.0.5", "1042->31337"},
        {"Attention! NetBus 2.0 Pro intrusion", "10.0.0.6", "1500->20034"},
        {"Possible TCP port scanning", "10.0.0.7", "4001->23"},
        {"Possible TCP port scanning", "10.0.0.7", "4002->23"},
    };
    // One table feeds both expectations, so the console output and nivlor.log must hold the same
    // attacks in the same order, each in its own layout.
    for (const auto& apszReport : aapszReports) {
        for (const std::string& strLine : ReportLines(apszReport[0], apszReport[1], apszReport[2]))
            expected.push_back(strLine);
        for (const std::string& strLine : RecordLines(apszReport[0], apszReport[1], apszReport[2]))
            expectedRecords.push_back(strLine);
    }
    EXPECT_EQ(WithoutTimes(result.m_astrOut), expected);
    EXPECT_EQ(WithoutTimes(ReadLines(m_work / "nivlor.log")), expectedRecords);
    EXPECT_TRUE(result.m_astrErr.empty()) << ::testing::PrintToString(result.m_astrErr);
}

// The lines of a text in which each line ends in CR LF.
std::vector<std::string> CrLfLines(const std::string& strText) {
    // Text after the last CR LF is left out: "a", CR LF, "b" gives the one line "a". Two CR LF in
    // a row give an empty line, which the comparison of a mail needs between header and body.
    std::vector<std::string> astrLines;
    std::size_t nAt = 0;
    // The next search starts 2 characters on, behind the CR LF just found.
    for (std::size_t nEnd; (nEnd = strText.find("\r\n", nAt)) != std::string::npos; nAt = nEnd + 2)
        astrLines.push_back(strText.substr(nAt, nEnd - nAt));
    return astrLines;
}

TEST_F(ConsolePcapTest, MailSendsEachAttackReportToTheAbuseDeskOfItsSource) {
    // Names, network and mail server of this test's own, which nivlor inherits:
    // the first attacker has a name, the second none.
    std::string strWhy;
    if (!test::PutOwnSystemFile(m_registry.Folder() + "/hosts",
                                "127.0.0.1 localhost\n10.0.0.5 attacker.example.net\n",
                                "/etc/hosts", strWhy) ||
        !test::IsolateNetwork())
        GTEST_SKIP() << "no names and network of our own (needs root): " << strWhy;
    // The sink starts after the network was isolated. Port 25 is then a port of the new namespace,
    // where no mail server of the machine can hold it already.
    test::CSmtpSink sink;
    ASSERT_TRUE(sink.Start(25, strWhy)) << strWhy;
    // SetUp closed the store, so it is opened again for the mail settings and closed before the
    // program runs.
    OpenRegistryStore(m_registry.DatabasePath());
    ASSERT_TRUE(WriteProfileString("Mail", "MailServer", "127.0.0.1"));
    ASSERT_TRUE(WriteProfileString("Mail", "From", "Nivlor Guard <guard@example.org>"));
    ASSERT_TRUE(WriteProfileString("Mail", "To", "Abuse Desk <desk@example.org>"));
    CloseRegistryStore();
    const std::string strPcap =
        WritePcap("attacks.pcap", {test::UdpFrame(kHostMac, kPeerMac, "10.0.0.5", 1042, "10.0.0.1",
                                                  31337, test::BoPacket(4242, test::kBoPing)),
                                   test::TcpFrame(kHostMac, kPeerMac, "10.0.0.6", 1500, "10.0.0.1",
                                                  20034, 0x18, NetBusProData())});

    // bIsolate is false here because the test process itself has moved into a namespace. The
    // program must inherit that one; in another of its own it could not reach the sink on
    // 127.0.0.1.
    RunResult result =
        Run({"--console", "--mail", "--pcap", strPcap, "--mac", kHostMacText}, false);
    ASSERT_EQ(result.m_nStatus, 0) << ::testing::PrintToString(result.m_astrErr);

    const std::vector<std::string> astrScan =
        ReportLines("Back Orifice scanning", "10.0.0.5", "1042->31337", "attacker.example.net");
    const std::vector<std::string> astrNetBus =
        ReportLines("Attention! NetBus 2.0 Pro intrusion", "10.0.0.6", "1500->20034");
    const std::vector<std::string> astrSent = {"Connecting to mail server...", "Message sent"};
    std::vector<std::string> expected = StartLines("attacks.pcap");
    // A report's mail is sent before the next report is printed, so the two mail lines stand after
    // each report and not together at the end.
    for (const auto* pLines : {&astrScan, &astrSent, &astrNetBus, &astrSent})
        expected.insert(expected.end(), pLines->begin(), pLines->end());
    EXPECT_EQ(WithoutTimes(result.m_astrOut), expected);

    const std::vector<std::string> astrOpening = {
        "This report was automatically generated by Nivlor.",
        "Nivlor offers complete protection against NetBus and BackOrifice.", ""};
    const std::vector<std::string> astrClosing = {
        std::string(74, '_'), "For further information visit http://www.orbanex.com/nivlor", ""};
    // Builds the text of a mail from its recipient and report. The name and the address in From
    // and To are joined by two blanks, although the settings hold one.
    auto MailLines = [&](const std::string& strTo, const std::vector<std::string>& astrReport) {
        std::vector<std::string> astrLines = {
            "From: Nivlor Guard  <guard@example.org>",   "To: " + strTo,
            "Subject: Hacker's attack from your server", "Date: <date>",
            "X-Mailer: Nivlor v.1.95 build 0811",        ""};
        for (const auto* pLines : {&astrOpening, &astrReport, &astrClosing})
            astrLines.insert(astrLines.end(), pLines->begin(), pLines->end());
        return astrLines;
    };
    // Brings a received mail to the same form: the Time line of the report and the Date header
    // change from run to run and are replaced by fixed text.
    auto Received = [](const std::string& strData) {
        std::vector<std::string> astrLines = WithoutTimes(CrLfLines(strData));
        for (std::string& strLine : astrLines)
            if (strLine.starts_with("Date: "))
                strLine = "Date: <date>";
        return astrLines;
    };
    const std::vector<test::ReceivedMail> aMails = sink.Mails();
    ASSERT_EQ(aMails.size(), 2u);
    // The first report after the start leaves out the start-up lines and its
    // separator; the second starts where the first ended.
    EXPECT_EQ(aMails[0].m_strSender, "guard@example.org");
    EXPECT_EQ(aMails[0].m_astrRecipients, std::vector<std::string>{"abuse@example.net"});
    // The report has five lines and begin() + 1 leaves out its separator, so four are expected in
    // the first mail. The second mail is compared with all five.
    EXPECT_EQ(Received(aMails[0].m_strData),
              MailLines("Support  <abuse@example.net>",
                        std::vector<std::string>(astrScan.begin() + 1, astrScan.end())));
    EXPECT_EQ(aMails[1].m_astrRecipients, std::vector<std::string>{"desk@example.org"});
    EXPECT_EQ(Received(aMails[1].m_strData),
              MailLines("Abuse Desk  <desk@example.org>", astrNetBus));

    // A recipient derived from one attack is not kept for the next.
    OpenRegistryStore(m_registry.DatabasePath());
    EXPECT_EQ(GetProfileString("Mail", "To"), "Abuse Desk <desk@example.org>");
}

// A FIFO as the capture: the program says it waits for a writer, then
// replays what the writer sends and ends.
TEST_F(ConsolePcapTest, AFifoWithNoWriterIsSaidThenReplayedOnceWritten) {
    const std::string strCapture = WritePcap(
        "ping.pcap", {test::UdpFrame(kHostMac, kPeerMac, "10.0.0.5", 1042, "10.0.0.1", 31337,
                                     test::BoPacket(4242, test::kBoPing))});
    const std::string strFifo = (fs::path(m_registry.Folder()) / "capture.fifo").string();
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    // Started without waiting for its end, because the program has to be reading while the test
    // writes into the FIFO.
    const pid_t pid = Start({"--console", "--pcap", strFifo, "--mac", kHostMacText}, true);
    ASSERT_TRUE(WaitForOutputLine(
        "nivlor: " + strFifo + " is a FIFO: waiting for a program to write a capture into it",
        ErrPath()));
    {
        // Opening the FIFO for writing waits until a reader has it open. The end of the block
        // closes the write end, which the program sees as the end of the capture; if it stayed
        // open, the program would go on waiting and Finish would kill it.
        std::ifstream capture(strCapture, std::ios::binary);
        std::ofstream fifo(strFifo, std::ios::binary);
        fifo << capture.rdbuf();
    }
    const RunResult result = Finish(pid);
    EXPECT_EQ(result.m_nStatus, 0);
    EXPECT_NE(std::find(result.m_astrOut.begin(), result.m_astrOut.end(),
                        "Type of attack: Back Orifice scanning"),
              result.m_astrOut.end());
}

// Zero records are a valid capture: the start lines come, the status is 0, and without an attack
// nivlor.log is not even created.
TEST_F(ConsolePcapTest, EmptyCaptureEndsWithoutReports) {
    const std::string strPcap = WritePcap("empty.pcap", {});
    RunResult result = Run({"--console", "--pcap", strPcap, "--mac", kHostMacText}, true);
    if (result.m_nStatus == kExitNoNamespace)
        GTEST_SKIP() << "cannot make a network namespace (needs root)";
    ASSERT_EQ(result.m_nStatus, 0);
    EXPECT_EQ(result.m_astrOut, StartLines("empty.pcap"));
    EXPECT_FALSE(fs::exists(m_work / "nivlor.log"));
}

// Follows one infection from the frame to the clean-up: the captured answer sets off the scan, the
// scan finds the sample by its signature, and the answer on standard input has the process killed,
// the file moved and the start entry removed.
TEST_F(ConsolePcapTest, AnInfectionSetsOffTheScanAndDisinfectRemovesTheTrojan) {
    // The alert prints the full path of the file found, and the comparison needs it in resolved
    // form even when the temporary folder lies behind a symbolic link.
    const fs::path folder = fs::canonical(m_registry.Folder()) / "trojan";
    fs::create_directories(folder);
    // A companion file beside the trojan; at the end of the test it must be gone as well.
    std::ofstream(folder / "nbhelp.dll") << "companion";
    test::CSampleTrojan trojan(folder / "PATCH.EXE");
    ASSERT_TRUE(trojan.IsMade());
    ASSERT_TRUE(test::WriteSignatureFile(m_work / "NIVLOR.SIG",
                                         {trojan.Signature(1 /* NetBus 2.0 Pro */)}));
    OpenRegistryStore(m_registry.DatabasePath());
    HKEY hRun = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                             "Software\\Microsoft\\Windows\\CurrentVersion\\Run", KEY_ALL_ACCESS,
                             &hRun, nullptr),
              ERROR_SUCCESS);
    // The start entry carries an argument after the path, so the clean-up has to recognise the
    // file in a longer command line. The stored size counts the closing zero byte.
    const std::string strStart = trojan.Path().string() + " /silent";
    RegSetValueEx(hRun, "Patch", REG_SZ, reinterpret_cast<const BYTE*>(strStart.c_str()),
                  static_cast<DWORD>(strStart.size() + 1));
    RegCloseKey(hRun);
    // A Disconnect would find none of this machine's links.
    ASSERT_TRUE(WriteProfileString("Advanced", "PppPidFolder",
                                   (fs::path(m_registry.Folder()) / "run").c_str()));
    CloseRegistryStore();
    // The sample really runs, so that its process can be seen to end by SIGKILL below.
    ASSERT_TRUE(trojan.Start());
    // A NetBus 2.0 Pro server's answer: pattern B at data offset 8, from this computer.
    Bytes data(20, 0x41);
    const Bytes patternB = {0x05, 0x00, 0x41, 0x0C, 0x6B, 0x1F, 0x5D, 0x28};
    // The eight pattern bytes fill data bytes 8 to 15 of 20, with filler on both sides.
    std::copy(patternB.begin(), patternB.end(), data.begin() + 8);
    // The frame goes from this computer's address to the peer's, with 20034 as its source port. A
    // server that answers from here means an infection here, whereas the same traffic coming in
    // would be an attack from outside.
    const std::string strPcap = WritePcap(
        "infected.pcap",
        {test::TcpFrame(kPeerMac, kHostMac, "10.0.0.1", 20034, "10.0.0.6", 1500, 0x18, data)});

    RunResult result =
        Run({"--console", "--pcap", strPcap, "--mac", kHostMacText}, true, "Disinfect\n");
    if (result.m_nStatus == kExitNoNamespace)
        GTEST_SKIP() << "cannot make a network namespace (needs root)";
    ASSERT_EQ(result.m_nStatus, 0) << ::testing::PrintToString(result.m_astrErr);

    std::vector<std::string> expected = StartLines("infected.pcap");
    for (const std::string& strLine : std::vector<std::string>{
             "Nivlor Alert: Nivlor found trojan virus in " + trojan.Path().string() + ".",
             "Do you want Nivlor to automatically terminate process, delete this file from the "
             "registry and your harddisk?",
             "We strogly recomend you press 'Disinfect' to remove the virus.",
             "(Disinfect/Disconnect/Cancel)?",
             "Nivlor Report: Nivlor did his work. The infected file PATCH.EXE was moved to "
             "infected folder",
             "(as PATCH.000) and delete from startup registry section."})
        expected.push_back(strLine);
    for (const std::string& strLine :
         ReportLines("Attention! NetBus 2.0 Pro intrusion", "10.0.0.6", "20034->1500"))
        expected.push_back(strLine);
    EXPECT_EQ(WithoutTimes(result.m_astrOut), expected);
    // A file whose process went on running would leave the trojan at work, so the kill is checked
    // apart from the move.
    EXPECT_TRUE(trojan.EndsBy(SIGKILL));
    EXPECT_FALSE(fs::exists(trojan.Path()));
    // Same bytes under a new name: the file was moved and not changed, and its extension is no
    // longer EXE.
    EXPECT_EQ(test::ReadWholeFile(m_work / "Infected" / "PATCH.000"), trojan.Bytes());
    EXPECT_FALSE(fs::exists(folder / "nbhelp.dll"));
    OpenRegistryStore(m_registry.DatabasePath());
    // The key itself must still open; the value "Patch" alone is to be missing from it.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                           0, KEY_READ, &hRun),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(hRun, "Patch", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(hRun);
}

TEST_F(ConsolePcapTest, WhatCannotBeUsedGivesOneLineAndAFailure) {
    // A valid capture, so in the cases that use it the failure can come from the --mac argument or
    // its absence alone.
    const std::string strPcap = WritePcap("good.pcap", {});
    const std::string strNotPcap = (fs::path(m_registry.Folder()) / "notes.txt").string();
    std::ofstream(strNotPcap) << "not a capture\n";
    struct Case {
        std::vector<std::string> m_astrArguments;
        const char* m_pszMessagePart;
    };
    // The faults go from the file (missing, no capture, a folder) through the hardware address
    // (five bytes, a digit that is not hexadecimal, not given) to the interface (unknown, name
    // left out). Each message must hold a part that tells the user what was wrong.
    const Case aCases[] = {
        {{"--console", "--pcap", m_registry.Folder() + "/missing.pcap", "--mac", kHostMacText},
         "No such file or directory"},
        {{"--console", "--pcap", strNotPcap, "--mac", kHostMacText}, "notes.txt"},
        {{"--console", "--pcap", m_registry.Folder(), "--mac", kHostMacText}, "directory"},
        {{"--console", "--pcap", strPcap, "--mac", "02:00:5e:10:00"}, "02:00:5e:10:00"},
        {{"--console", "--pcap", strPcap, "--mac", "02:00:5e:10:00:0g"}, "hardware address"},
        {{"--console", "--pcap", strPcap}, "--mac"},
        {{"--console", "--interface", "nivlor-none0"}, "nivlor-none0"},
        {{"--console", "--interface"}, "--interface"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.m_astrArguments));
        RunResult result = Run(testCase.m_astrArguments, false);
        // Greater than 0 rules out two outcomes at once: a success, and the -1 of a program that
        // hung or was ended by a signal.
        EXPECT_GT(result.m_nStatus, 0);
        EXPECT_TRUE(result.m_astrOut.empty()) << ::testing::PrintToString(result.m_astrOut);
        ASSERT_EQ(result.m_astrErr.size(), 1u) << ::testing::PrintToString(result.m_astrErr);
        EXPECT_NE(result.m_astrErr[0].find(testCase.m_pszMessagePart), std::string::npos)
            << result.m_astrErr[0];
    }
}

// An argument that is no option: one line naming it, the usage, status 2.
TEST_F(ConsolePcapTest, AnUnknownArgumentGivesOneLineAndTheUsage) {
    for (const char* pszArgument : {"--bogus", "stray"}) {
        SCOPED_TRACE(pszArgument);
        RunResult result = Run({"--console", pszArgument}, false);
        // The same status as for listing options out of place, and apart from the 1 of a run that
        // started and failed.
        EXPECT_EQ(result.m_nStatus, 2);
        EXPECT_TRUE(result.m_astrOut.empty()) << ::testing::PrintToString(result.m_astrOut);
        ASSERT_GE(result.m_astrErr.size(), 2u);
        EXPECT_EQ(result.m_astrErr[0],
                  "nivlor: unknown argument \"" + std::string(pszArgument) + "\"");
        EXPECT_EQ(result.m_astrErr[1].rfind("Usage: nivlor ", 0), 0u) << result.m_astrErr[1];
    }
}

// The forms of the usage or of the synopsis. With a display every form of
// the console face needs --console, and the capture forms take --json.
void ExpectFormsOfTheConsoleFaceNameConsole(const std::vector<std::string>& astrForms) {
    // Without this check an empty list would pass, since the loop would have nothing to look at.
    ASSERT_FALSE(astrForms.empty());
    for (const std::string& strForm : astrForms) {
        SCOPED_TRACE(strForm);
        EXPECT_EQ(strForm.find("[--console]"), std::string::npos);
        // A form belongs to the console face when it names at least one of the six options. Forms
        // such as a plain --help are left alone.
        bool bConsoleFace = false;
        for (const char* pszOption :
             {"--interface", "--pcap", "--netstat", "--processes", "--mail", "--json"})
            bConsoleFace = bConsoleFace || strForm.find(pszOption) != std::string::npos;
        if (bConsoleFace) {
            // The closing blank in the searched text keeps a longer option that starts with
            // --console from passing.
            EXPECT_EQ(strForm.rfind("nivlor --console ", 0), 0u);
        }
        if (strForm.find("--interface") != std::string::npos ||
            strForm.find("--pcap") != std::string::npos) {
            EXPECT_NE(strForm.find("[--json]"), std::string::npos);
        }
    }
}

TEST_F(ConsolePcapTest, UsageAndSynopsisSayThatADisplayWantsConsole) {
    const RunResult help = Run({"--help"}, false);
    EXPECT_EQ(help.m_nStatus, 0);
    std::vector<std::string> astrForms;
    // The forms are the lines of the help up to the first empty one; the text after it describes
    // the options and is not looked at.
    for (const std::string& strLine : help.m_astrOut) {
        if (strLine.empty())
            break;
        // Cuts off what stands before the program's name, such as "Usage: " or an indent. In a
        // line without the name, find gives npos and substr would throw; the minimum turns that
        // into the line's length, and the form becomes empty.
        astrForms.push_back(strLine.substr(std::min(strLine.find("nivlor"), strLine.size())));
    }
    ExpectFormsOfTheConsoleFaceNameConsole(astrForms);
    ExpectFormsOfTheConsoleFaceNameConsole(
        test::ManualSection(test::RenderedManualPage("nivlor.1"), "SYNOPSIS"));

    // What they say: with a display, capture options without --console are refused.
    const char* pszPlatform = std::getenv("QT_QPA_PLATFORM");
    // Copied before setenv, because the pointer from getenv may lead to text that setenv replaces.
    // Whether the variable was set at all is still known from the pointer being null or not.
    const std::string strPlatform = pszPlatform ? pszPlatform : "";
    // With the offscreen platform Qt works without a screen, so the program behaves as on a
    // desktop even on a machine that has none.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const RunResult desktop = Run({"--interface", "nivlor-none0"}, false);
    // Put back as found, or taken away again, since the variable belongs to the whole test process
    // and later tests would pass it on to their programs.
    if (pszPlatform)
        setenv("QT_QPA_PLATFORM", strPlatform.c_str(), 1);
    else
        unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(desktop.m_nStatus, 2);
    EXPECT_EQ(desktop.m_astrErr,
              std::vector<std::string>{
                  "nivlor: --interface and --pcap are for the console face; add --console"});
}

// A pcapng file of Ethernet frames: section header, one interface, and an
// enhanced packet block per frame.
void WritePcapng(const std::string& strPath, const std::vector<Bytes>& aFrames) {
    Bytes file;
    // Low byte first, whatever the machine's own order: 0x1A2B3C4D is written as 4D 3C 2B 1A, from
    // which a reader learns the byte order of the file.
    auto Put32 = [&file](std::uint32_t dwValue) {
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<std::uint8_t>(dwValue >> (8 * i)));
    };
    Put32(0x0A0D0D0A); // section header
    // A block gives its length in bytes twice, behind its type and at its end. The section header
    // has seven values of 4 bytes, which makes 28.
    Put32(28);
    Put32(0x1A2B3C4D);
    Put32(1); // version 1.0
    Put32(0xFFFFFFFF);
    Put32(0xFFFFFFFF); // section length unknown
    Put32(28);
    Put32(1); // interface description
    // Five values of 4 bytes.
    Put32(20);
    Put32(1); // Ethernet, reserved 0
    // The largest number of bytes kept of a frame, far above the frames written here.
    Put32(65535);
    Put32(20);
    for (const Bytes& frame : aFrames) {
        // Frame data is filled up to a multiple of 4: 61 + 3 = 64 stays 64, and 100 + 3 = 103 goes
        // back to 100 when its two low bits are cleared.
        const std::uint32_t dwPadded = (static_cast<std::uint32_t>(frame.size()) + 3) & ~3u;
        Put32(6); // enhanced packet
        // Eight values of 4 bytes surround the data, hence 32. A frame of 100 bytes gives a block
        // of 132.
        Put32(32 + dwPadded);
        // Interface 0, the one described above; the next two values are the halves of a time stamp
        // of zero.
        Put32(0);
        Put32(0);
        Put32(0);
        // Captured and original length. They are equal because the frames are whole, and they
        // count the frame without its padding.
        Put32(static_cast<std::uint32_t>(frame.size()));
        Put32(static_cast<std::uint32_t>(frame.size()));
        file.insert(file.end(), frame.begin(), frame.end());
        // Adds 0 to 3 zero bytes, so the closing length lands where the length at the start of the
        // block says.
        file.resize(file.size() + dwPadded - frame.size(), 0);
        Put32(32 + dwPadded);
    }
    std::ofstream(strPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
}

// libpcap's own words for the first record of the file it cannot read, and
// how many frames it read before; empty when it reads the whole file.
std::pair<int, std::string> FirstReadError(const std::string& strPath) {
    char szError[PCAP_ERRBUF_SIZE] = {};
    pcap_t* pPcap = pcap_open_offline(strPath.c_str(), szError);
    // The file could not even be opened as a capture: no frame was read, and the message is in the
    // buffer and not in a handle.
    if (!pPcap)
        return {0, szError};
    int nFrames = 0;
    pcap_pkthdr* pHeader = nullptr;
    const u_char* pData = nullptr;
    int nResult = 0;
    // pcap_next_ex gives 1 for a frame. At the proper end of a file it gives another value than
    // PCAP_ERROR, so the line after the loop can tell an end from damage.
    while ((nResult = pcap_next_ex(pPcap, &pHeader, &pData)) == 1)
        ++nFrames;
    // The text belongs to the handle and is copied before pcap_close frees it.
    std::string strError = nResult == PCAP_ERROR ? pcap_geterr(pPcap) : "";
    pcap_close(pPcap);
    return {nFrames, strError};
}

void OverwriteLe32(const std::string& strPath, std::streamoff nOffset, std::uint32_t dwValue) {
    // Opened for reading and writing together, because a stream opened for writing alone would
    // empty the file first.
    std::fstream file(strPath, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(nOffset);
    // Low byte first, to suit a capture file written in that byte order.
    for (int i = 0; i < 4; ++i)
        file.put(static_cast<char>(dwValue >> (8 * i)));
}

// A damaged file is no end of file: the frames before the damage are
// analysed, then one line says where and what libpcap found, and the run fails.
TEST_F(ConsolePcapTest, ADamagedCaptureEndsWithTheReadErrorAndAFailure) {
    std::vector<Bytes> aFrames;
    // Three different sources, so each of the frames before the damage gives a report of its own.
    for (const char* pszSource : {"10.0.0.5", "10.0.0.6", "10.0.0.7"})
        aFrames.push_back(test::UdpFrame(kHostMac, kPeerMac, pszSource, 1042, "10.0.0.1", 31337,
                                         test::BoPacket(4242, test::kBoPing)));
    // The damage is always in the fourth record, a datagram of 100 bytes.
    aFrames.push_back(
        test::UdpFrame(kHostMac, kPeerMac, "10.0.0.8", 1042, "10.0.0.1", 53, Bytes(58, 0x11)));
    // A pcap file starts with a header of 24 bytes, and a record has 16 bytes before its frame.
    // After three records nFourth is the place where the fourth record's own header begins.
    std::streamoff nFourth = 24;
    for (std::size_t i = 0; i < 3; ++i)
        nFourth += 16 + static_cast<std::streamoff>(aFrames[i].size());
    // The same place in the pcapng form: 28 bytes of section header, 20 of interface description,
    // then three packet blocks. The first frame's size serves for all three, since they differ in
    // the source address alone.
    const std::streamoff nFourthPcapng = 28 + 20 + 3 * (32 + ((aFrames[0].size() + 3) & ~3u));

    struct Case {
        const char* m_pszName;
        std::function<void(const std::string& strPath)> m_fnDamage;
        bool m_bPcapng;
    };
    // nFourth + 8 is the captured length, behind the two 4-byte halves of the time stamp. Cut at
    // nFourth + 16 + 50, the file keeps half of the 100 bytes. In pcapng, 28 bytes of the block
    // stand before the data, so the cut at 40 leaves 12 bytes of the frame.
    const Case aCases[] = {
        {"record cut short",
         [&](const std::string& strPath) { fs::resize_file(strPath, nFourth + 16 + 50); }, false},
        {"caplen 0xFFFFFFFF",
         [&](const std::string& strPath) { OverwriteLe32(strPath, nFourth + 8, 0xFFFFFFFF); },
         false},
        {"caplen 300000",
         [&](const std::string& strPath) { OverwriteLe32(strPath, nFourth + 8, 300000); }, false},
        {"pcapng cut short",
         [&](const std::string& strPath) { fs::resize_file(strPath, nFourthPcapng + 40); }, true},
    };
    // The cases use the same file name one after the other, so one expected output serves them
    // all.
    std::vector<std::string> expected = StartLines("damaged.pcap");
    for (const char* pszSource : {"10.0.0.5", "10.0.0.6", "10.0.0.7"})
        for (const std::string& strLine :
             ReportLines("Back Orifice scanning", pszSource, "1042->31337"))
            expected.push_back(strLine);
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        const std::string strPcap = (fs::path(m_registry.Folder()) / "damaged.pcap").string();
        if (testCase.m_bPcapng)
            WritePcapng(strPcap, aFrames);
        else
            WritePcap("damaged.pcap", aFrames);
        testCase.m_fnDamage(strPcap);
        // The expected words come from libpcap itself and are not written out here, as they may
        // differ between its versions. The count of 3 makes sure the damage sits where the case
        // means it to; the program must then name frame 4.
        const auto [nReadable, strPcapError] = FirstReadError(strPcap);
        ASSERT_EQ(nReadable, 3);
        ASSERT_FALSE(strPcapError.empty());

        RunResult result = Run({"--console", "--pcap", strPcap, "--mac", kHostMacText}, true);
        if (result.m_nStatus == kExitNoNamespace)
            GTEST_SKIP() << "cannot make a network namespace (needs root)";
        EXPECT_EQ(result.m_nStatus, 1);
        EXPECT_EQ(WithoutTimes(result.m_astrOut), expected);
        EXPECT_EQ(result.m_astrErr,
                  std::vector<std::string>{"nivlor: Cannot read the capture file " + strPcap +
                                           " at frame 4: " + strPcapError});
        // The next case must not find the records of this one.
        fs::remove(m_work / "nivlor.log");
    }
}

// Writes the adapter subkey 0000 for the loopback interface, as an earlier run would have.
void AddLoopbackAdapter() {
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                             "System\\CurrentControlSet\\Services\\Class\\Net\\0000",
                             KEY_ALL_ACCESS, &hKey, nullptr),
              ERROR_SUCCESS);
    // An array and not a pointer, so that sizeof gives 3: the two letters and the closing zero
    // byte that a REG_SZ value is stored with.
    const char szName[] = "lo";
    RegSetValueEx(hKey, "InterfaceName", REG_SZ, reinterpret_cast<const BYTE*>(szName),
                  sizeof szName);
    RegCloseKey(hKey);
}

// For each case the program starts, is awaited at its last start line, gets a signal and must end
// with status 0. Its first lines show which adapter it chose.
TEST_F(ConsolePcapTest, LiveCaptureRunsUntilASignalStopsIt) {
    struct Case {
        const char* m_pszName;
        std::vector<std::string> m_astrArguments;
        const char* m_pszAdapterName; // stored "AdapterName", or null
        int m_nSignal;
        std::vector<std::string> m_astrFirstLines;
        bool m_bJson = false; // the lines on standard error, standard output kept for reports
    };
    // Comes when no adapter can be bound. In this test no adapter was chosen, so the program stays
    // idle after it until the signal.
    const std::string kBindFailure = "Error: Error binding adapter # 19.";
    const std::vector<std::string> kBanner = {
        "Nivlor v.1.95 build 0811", "Back Orifice and NetBus protection.", "(c) Orbanex Ltd.", ""};
    // Puts the lines that come ahead of the banner, the banner and the lines after it together.
    // One case has a line ahead of it; the others pass an empty list.
    auto WithBanner = [&kBanner](std::vector<std::string> astrBefore,
                                 std::vector<std::string> astrAfter) {
        astrBefore.insert(astrBefore.end(), kBanner.begin(), kBanner.end());
        astrBefore.insert(astrBefore.end(), astrAfter.begin(), astrAfter.end());
        return astrBefore;
    };
    const std::vector<std::string> kLoopbackStart = {"Adapter name: lo",
                                                     "Current network address: 00-00-00-00-00-00",
                                                     "", "Starting network monitoring"};
    // "0003" has no subkey here, as the test writes 0000 alone: were the stored adapter used
    // despite --interface, lo would not come up. In the case with nothing chosen, the one
    // interface up is loopback, and it does not count as one to pick.
    const Case aCases[] = {
        {"interface named, SIGTERM",
         {"--console", "--interface", "lo"},
         nullptr,
         SIGTERM,
         WithBanner({}, kLoopbackStart)},
        {"interface named over the stored adapter, SIGINT",
         {"--console", "--interface", "lo"},
         "0003",
         SIGINT,
         WithBanner({}, kLoopbackStart)},
        {"stored adapter, SIGINT", {"--console"}, "0000", SIGINT, WithBanner({}, kLoopbackStart)},
        {"nothing chosen and nothing up, SIGTERM",
         {"--console"},
         nullptr,
         SIGTERM,
         WithBanner({"No adapter chosen and no network interface is up"}, {kBindFailure})},
        {"--json, SIGTERM",
         {"--console", "--json", "--interface", "lo"},
         nullptr,
         SIGTERM,
         WithBanner({}, kLoopbackStart),
         true},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        OpenRegistryStore(m_registry.DatabasePath());
        AddLoopbackAdapter();
        // Both branches write, so the choice stored by the case before does not carry over.
        if (testCase.m_pszAdapterName)
            ASSERT_TRUE(WriteProfileString("Settings", "AdapterName", testCase.m_pszAdapterName));
        else
            ASSERT_TRUE(WriteProfileString("Settings", "AdapterName", nullptr));
        CloseRegistryStore();

        pid_t pid = Start(testCase.m_astrArguments, true);
        // The test sends signals to this pid, and kill with -1 would reach every process the user
        // may signal.
        ASSERT_GT(pid, 0);
        // The last line before the program idles: the start of the loop, or the bind failure.
        const std::string strReady = testCase.m_astrFirstLines.back();
        // With --json the text lines move to standard error, so the ready line is looked for
        // there.
        bool bReady = WaitForOutputLine(strReady, testCase.m_bJson ? ErrPath() : OutPath());
        if (!bReady) {
            // The child may have ended already, for lack of a namespace. Its pid stays taken until
            // Finish collects it, so the signal cannot hit another process, and the status it left
            // with is still the one read.
            kill(pid, SIGKILL);
            RunResult failed = Finish(pid);
            if (failed.m_nStatus == kExitNoNamespace)
                GTEST_SKIP() << "cannot make a network namespace (needs root)";
            FAIL() << strReady << " never came: " << ::testing::PrintToString(failed.m_astrOut);
        }
        // Give the monitor thread a moment in its receive loop or idle, then stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(pid, testCase.m_nSignal);
        RunResult result = Finish(pid);
        // Shows that the program caught the signal and closed down by itself; ended by the
        // signal's default action, it would leave -1.
        EXPECT_EQ(result.m_nStatus, 0) << ::testing::PrintToString(result.m_astrErr);
        const std::vector<std::string>& astrLines =
            testCase.m_bJson ? result.m_astrErr : result.m_astrOut;
        ASSERT_GE(astrLines.size(), testCase.m_astrFirstLines.size());
        // The start alone is compared, because further lines follow that depend on how far the
        // program got.
        EXPECT_EQ(std::vector<std::string>(astrLines.begin(),
                                           astrLines.begin() + testCase.m_astrFirstLines.size()),
                  testCase.m_astrFirstLines);
        // No attack came, so with --json nothing at all, the closing counts included.
        if (testCase.m_bJson) {
            EXPECT_EQ(result.m_astrOut, std::vector<std::string>{});
        }
    }
}

// Writes the adapter subkey 0000 naming strInterface and chooses it, as a
// registry another program has written may do.
void ChooseAdapterNamed(const std::string& strInterface) {
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                             "System\\CurrentControlSet\\Services\\Class\\Net\\0000",
                             KEY_ALL_ACCESS, &hKey, nullptr),
              ERROR_SUCCESS);
    // The size counts the closing zero byte, as c_str() provides it. Names that no interface can
    // have are stored as they are, which is what the caller needs.
    RegSetValueEx(hKey, "InterfaceName", REG_SZ,
                  reinterpret_cast<const BYTE*>(strInterface.c_str()),
                  static_cast<DWORD>(strInterface.size() + 1));
    RegCloseKey(hKey);
    // Choosing is a separate step: the subkey describes an adapter, and "AdapterName" says which
    // subkey to use.
    ASSERT_TRUE(WriteProfileString("Settings", "AdapterName", "0000"));
}

// The lines of output that hold strText.
std::vector<std::string> LinesWith(const std::vector<std::string>& astrLines,
                                   const std::string& strText) {
    // Kept in the order of the output, so the size of the result says how often a message came.
    std::vector<std::string> astrFound;
    for (const std::string& strLine : astrLines)
        if (strLine.find(strText) != std::string::npos)
            astrFound.push_back(strLine);
    return astrFound;
}

// A chosen adapter whose interface name the capture helper refuses: the
// bind's message, then one line of the helper's reason, and the run ends
// with status 1 by itself.
TEST_F(ConsolePcapTest, AnInterfaceNameTheHelperRefusesEndsTheRunWithItsReason) {
    struct Case {
        const char* m_pszInterface;
        const char* m_pszReason;
    };
    // The three reasons a name can fail for here: it fits the rules but nobody has it, it is too
    // long (17 characters against 15), or it holds a slash.
    const Case aCases[] = {
        {"nivlor-none0", "there is no network interface named \"nivlor-none0\""},
        {"a-name-of-sixteen",
         "the interface name \"a-name-of-sixteen\" is longer than 15 characters"},
        {"lo/../eth0", "the interface name \"lo/../eth0\" holds a character no interface name has"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszInterface);
        OpenRegistryStore(m_registry.DatabasePath());
        ChooseAdapterNamed(testCase.m_pszInterface);
        CloseRegistryStore();
        const auto started = std::chrono::steady_clock::now();
        // No signal is sent. Unlike the run without a chosen adapter, which idles after the bind
        // failure, this one has to end by itself.
        RunResult result = Run({"--console"}, true);
        if (result.m_nStatus == kExitNoNamespace)
            GTEST_SKIP() << "cannot make a network namespace (needs root)";
        // Well under kRunLimit, so an end that came late is a failure too and not just one that
        // never came.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(result.m_nStatus, 1);
        const auto itBind = std::find(result.m_astrOut.begin(), result.m_astrOut.end(),
                                      "Error: Error binding adapter # 19.");
        ASSERT_NE(itBind, result.m_astrOut.end()) << ::testing::PrintToString(result.m_astrOut);
        // The message tail, then the reason.
        ASSERT_GE(result.m_astrOut.end() - itBind, 4);
        // The bind's message has two more lines behind it, which puts the reason at index 3. The
        // size check above keeps that index inside the output.
        EXPECT_EQ(itBind[3], std::string("Cannot start packet capture: ") + testCase.m_pszReason);
        // The reason must not be repeated by a second layer that also reports the failure.
        EXPECT_EQ(LinesWith(result.m_astrOut, "Cannot start packet capture").size(), 1u);
        EXPECT_TRUE(LinesWith(result.m_astrOut, "Starting network monitoring").empty());
    }
}

// The pid of the program's one child, the capture helper; 0 when none.
pid_t HelperOf(pid_t nProgram) {
    // Linux lists children under the thread that started them. The helper may come from a thread
    // other than the first, so the threads are searched in turn and the first child found is
    // returned.
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(nProgram) + "/task")) {
        std::istringstream children(test::ReadWholeFile(task.path() / "children"));
        pid_t nChild = 0;
        // Fails on an empty list, and the search goes on with the next thread.
        if (children >> nChild)
            return nChild;
    }
    return 0;
}

// Once the capture runs the helper holds no capability and no environment;
// killed, it ends the program through the receive loop with one line of why.
TEST_F(ConsolePcapTest, TheHelperHoldsNothingAndItsEndEndsTheProgram) {
    pid_t pid = Start({"--console", "--interface", "lo"}, true);
    ASSERT_GT(pid, 0);
    // This line comes once the capture runs. Earlier the helper may still hold the rights it needs
    // to open the interface, and the check below would come too soon.
    if (!WaitForOutputLine("Allocated 99072 bytes for buffer")) {
        kill(pid, SIGKILL);
        RunResult failed = Finish(pid);
        if (failed.m_nStatus == kExitNoNamespace)
            GTEST_SKIP() << "cannot make a network namespace (needs root)";
        FAIL() << "capture did not start: " << ::testing::PrintToString(failed.m_astrOut);
    }
    const pid_t nHelper = HelperOf(pid);
    ASSERT_GT(nHelper, 0);
    const std::string strStatus =
        test::ReadWholeFile("/proc/" + std::to_string(nHelper) + "/status");
    // Zero in these four sets means that no capability is held or can be passed on, and NoNewPrivs
    // keeps a later exec from gaining one.
    for (const char* pszField :
         {"CapInh:\t0000000000000000", "CapPrm:\t0000000000000000", "CapEff:\t0000000000000000",
          "CapAmb:\t0000000000000000", "NoNewPrivs:\t1"})
        EXPECT_NE(strStatus.find(pszField), std::string::npos) << pszField << "\n" << strStatus;
    EXPECT_EQ(test::ReadWholeFile("/proc/" + std::to_string(nHelper) + "/environ"), "");

    // The helper is the program's child and not the test's, so the test does not wait for it; it
    // watches the program's reaction through Finish.
    kill(nHelper, SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    RunResult result = Finish(pid);
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(10));
    EXPECT_EQ(result.m_nStatus, 1);
    const auto itWait = std::find(result.m_astrOut.begin(), result.m_astrOut.end(),
                                  "Error: Wait failed in BeginReceiving(...).");
    ASSERT_NE(itWait, result.m_astrOut.end()) << ::testing::PrintToString(result.m_astrOut);
    ASSERT_GE(result.m_astrOut.end() - itWait, 4);
    // As with a refused interface, three lines of the error message come first and the reason
    // follows at index 3. It names the signal, so the user can tell a kill from an exit.
    EXPECT_EQ(itWait[3],
              "Packet capture ended: the capture helper was killed by signal 9 (Killed)");
    EXPECT_EQ(LinesWith(result.m_astrOut, "Packet capture ended").size(), 1u);
}

TEST_F(ConsolePcapTest, HelpNamesTheOptions) {
    RunResult result = Run({"--help"}, false);
    ASSERT_EQ(result.m_nStatus, 0);
    // The lines are joined again so that an option can be looked for in the whole text, wherever
    // it stands.
    std::ostringstream text;
    for (const std::string& strLine : result.m_astrOut)
        text << strLine << '\n';
    for (const char* pszOption :
         {"--console", "--interface NAME", "--pcap FILE", "--mac", "--mail"})
        EXPECT_NE(text.str().find(pszOption), std::string::npos) << pszOption;
}

TEST_F(ConsolePcapTest, VersionNamesTheProductAndTheBuild) {
    RunResult result = Run({"--version"}, false);
    ASSERT_EQ(result.m_nStatus, 0);
    ASSERT_EQ(result.m_astrOut.size(), 2u) << ::testing::PrintToString(result.m_astrOut);
    EXPECT_EQ(result.m_astrOut[0], "Nivlor v.1.95 build 0811");
    // The second line is checked by its beginning alone; what follows may change with the build.
    EXPECT_EQ(result.m_astrOut[1].rfind("Build 1.95", 0), 0u) << result.m_astrOut[1];
}

// A datagram socket standing for the system's syslog socket.
class CSyslogSocket {
public:
    explicit CSyslogSocket(const fs::path& path) {
        // A datagram socket needs no listen or accept. Once it is bound, the kernel queues what
        // the program sends, and the test can read it after the program has ended.
        m_nSocket = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy writes no closing zero byte. The address was zeroed and the last byte of the field
        // is left out, so the path still ends properly.
        path.string().copy(address.sun_path, sizeof address.sun_path - 1);
        m_bBound = m_nSocket >= 0 &&
                   bind(m_nSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // 200 * 1000 microseconds. Without this limit recv would wait for ever once the queue is
        // empty, and a test that expects no message could not end.
        timeval timeout{0, 200 * 1000};
        setsockopt(m_nSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~CSyslogSocket() {
        if (m_nSocket >= 0)
            close(m_nSocket);
    }
    bool IsBound() const { return m_bBound; }
    // Every datagram that has come, each waited for at most 200 ms.
    std::vector<std::string> Received() {
        // One recv gives one datagram, so an element is one whole message. The loop ends when
        // nothing comes within the limit, and at 100 messages at the latest.
        std::vector<std::string> astrLines;
        char szBuffer[8192];
        for (ssize_t n;
             astrLines.size() < 100 && (n = recv(m_nSocket, szBuffer, sizeof szBuffer, 0)) > 0;)
            astrLines.emplace_back(szBuffer, static_cast<std::size_t>(n));
        return astrLines;
    }

private:
    int m_nSocket = -1;
    bool m_bBound = false;
};

// get("key") prints None for a report that has no key. The other fields are read with brackets, so
// a missing one raises an error in Python and shows up in the result. The last six characters of
// the time are its offset from UTC.
constexpr const char* kChosenJsonFields =
    "o[\"attack_type\"], o[\"source_address\"], o[\"destination_port\"], o.get(\"key\"),"
    " o[\"infected\"], o[\"direction\"], o[\"time\"][-6:]";

// Each JSON line parsed by Python's json module, printed back as chosen
// fields: pszPrinted is what Python prints of the object o.
std::vector<std::string> JsonFields(const fs::path& path,
                                    const char* pszPrinted = kChosenJsonFields) {
    // The script stands in single quotes for the shell, so pszPrinted must hold none and quotes
    // its names with double ones. Standard error joins the output, which puts a line that is no
    // valid JSON into the failure message as Python's complaint.
    const std::string strCommand = "python3 -c 'import json,sys\n"
                                   "for line in open(sys.argv[1]):\n"
                                   "    o = json.loads(line)\n"
                                   "    print(" +
                                   std::string(pszPrinted) + ")' " + path.string() + " 2>&1";
    std::vector<std::string> astrLines;
    // When the shell cannot be started the list stays empty, and the caller's comparison fails.
    if (FILE* pPipe = popen(strCommand.c_str(), "r")) {
        char szLine[512];
        // A printed line of more than 511 characters would arrive in pieces and count as several
        // elements, so the fields asked for should stay short.
        while (std::fgets(szLine, sizeof szLine, pPipe)) {
            std::string strLine = szLine;
            if (!strLine.empty() && strLine.back() == '\n')
                strLine.pop_back();
            astrLines.push_back(strLine);
        }
        pclose(pPipe);
    }
    return astrLines;
}

TEST_F(ConsolePcapTest, JsonLinesOnStandardOutputAndACopyInTheSystemLog) {
    // Bound before the program starts, at the path Start hands over in NIVLOR_SYSLOG_SOCKET. A
    // Unix socket with a path in the file system can be reached from another network namespace, so
    // the isolated program still finds it.
    CSyslogSocket syslog(SyslogPath());
    ASSERT_TRUE(syslog.IsBound());
    Bytes serverData(16, 0x41);
    const Bytes patternB = {0x05, 0x00, 0x41, 0x0C, 0x6B, 0x1F, 0x5D, 0x28};
    std::copy(patternB.begin(), patternB.end(), serverData.begin() + 8);
    const std::string strPcap =
        WritePcap("json.pcap", {test::UdpFrame(kHostMac, kPeerMac, "10.0.0.5", 1042, "10.0.0.1",
                                               31337, test::BoPacket(4242, test::kBoPing)),
                                // A NetBus 2.0 Pro server answering from here: an infection.
                                test::TcpFrame(kPeerMac, kHostMac, "10.0.0.1", 20034, "10.0.0.6",
                                               1500, 0x18, serverData)});

    RunResult result = Run({"--console", "--json", "--pcap", strPcap, "--mac", kHostMacText}, true);
    if (result.m_nStatus == kExitNoNamespace)
        GTEST_SKIP() << "cannot make a network namespace (needs root)";
    ASSERT_EQ(result.m_nStatus, 0) << ::testing::PrintToString(result.m_astrErr);
    EXPECT_EQ(JsonFields(OutPath()),
              (std::vector<std::string>{"backorifice 10.0.0.5 31337 4242 False in +00:00",
                                        "netbus2pro 10.0.0.1 1500 None True out +00:00"}));
    // The text lines are still written, to standard error.
    ASSERT_FALSE(result.m_astrErr.empty());
    EXPECT_EQ(result.m_astrErr.front(), "Nivlor v.1.95 build 0811");

    // Read after the run; the messages have waited in the socket's queue.
    const std::vector<std::string> astrLog = syslog.Received();
    ASSERT_EQ(astrLog.size(), 2u);
    // authpriv.warning for an attack from outside, authpriv.alert for an infection.
    EXPECT_EQ(astrLog[0].rfind("<84>", 0), 0u) << astrLog[0];
    // RFC 5424, the attack type as MSGID, the fields as structured data.
    EXPECT_NE(astrLog[0].find(" nivlor "), std::string::npos) << astrLog[0];
    EXPECT_NE(astrLog[0].find(" backorifice [nivlor@32473 "), std::string::npos) << astrLog[0];
    EXPECT_NE(astrLog[1].find(" netbus2pro [nivlor@32473 "), std::string::npos) << astrLog[1];
    // Each report has an id of its own, the same in its JSON line and its syslog copy.
    const std::vector<std::string> astrIds = JsonFields(OutPath(), "o[\"report_id\"]");
    ASSERT_EQ(astrIds.size(), 2u);
    EXPECT_NE(astrIds[0], astrIds[1]);
    // Line i of the output and message i of the log must carry the same id, which also shows that
    // both are written in the same order.
    for (std::size_t i = 0; i < astrIds.size(); ++i) {
        EXPECT_EQ(astrIds[i].size(), 36u) << astrIds[i];
        EXPECT_NE(astrLog[i].find("report_id=\"" + astrIds[i] + "\""), std::string::npos)
            << astrLog[i];
    }
    for (const char* pszField :
         {"attack_type=\"backorifice\"", "source_address=\"10.0.0.5\"", "source_port=\"1042\"",
          "destination_port=\"31337\"", "protocol=\"udp\"", "direction=\"in\"", "host_name=\"\"",
          "key=\"4242\""})
        EXPECT_NE(astrLog[0].find(pszField), std::string::npos) << pszField;
    EXPECT_EQ(astrLog[1].rfind("<81>", 0), 0u) << astrLog[1];
    EXPECT_NE(astrLog[1].find("infected=\"true\""), std::string::npos) << astrLog[1];

    // Switched off, the system log hears nothing.
    ASSERT_TRUE(WriteProfileInt("Advanced", "Syslog", 0));
    // The setting must be in the database before the second run reads it.
    CloseRegistryStore();
    result = Run({"--console", "--json", "--pcap", strPcap, "--mac", kHostMacText}, true);
    EXPECT_EQ(result.m_nStatus, 0);
    EXPECT_EQ(JsonFields(OutPath()).size(), 2u);
    // Empty after a wait of 200 ms. The count of 2 above shows that the attacks were found again,
    // so the silence comes from the setting.
    EXPECT_TRUE(syslog.Received().empty());
}

// The reported frame of a port scan is this computer's RST, so its source
// is this computer; attacker_address names the far side, for a scan as for
// a Back Orifice ping, in the JSON lines and in the system log.
TEST_F(ConsolePcapTest, JsonLinesAndTheSystemLogNameTheAttacker) {
    using test::PaddedToMinimum;
    using test::TcpFrame;
    CSyslogSocket syslog(SyslogPath());
    ASSERT_TRUE(syslog.IsBound());
    // One ping, then the same probe and its refusal twice. The refusal has this computer as its
    // source, so a listing by source address alone would blame the wrong side.
    const std::string strPcap = WritePcap(
        "attacker.pcap",
        {test::UdpFrame(kHostMac, kPeerMac, "10.0.0.5", 1042, "10.0.0.1", 31337,
                        test::BoPacket(4242, test::kBoPing)),
         PaddedToMinimum(TcpFrame(kHostMac, kPeerMac, "10.0.0.7", 4001, "10.0.0.1", 23, 0x02)),
         PaddedToMinimum(TcpFrame(kPeerMac, kHostMac, "10.0.0.1", 23, "10.0.0.7", 4001, 0x14)),
         PaddedToMinimum(TcpFrame(kHostMac, kPeerMac, "10.0.0.7", 4001, "10.0.0.1", 23, 0x02)),
         PaddedToMinimum(TcpFrame(kPeerMac, kHostMac, "10.0.0.1", 23, "10.0.0.7", 4001, 0x14))});

    RunResult result = Run({"--console", "--json", "--pcap", strPcap, "--mac", kHostMacText}, true);
    if (result.m_nStatus == kExitNoNamespace)
        GTEST_SKIP() << "cannot make a network namespace (needs root)";
    ASSERT_EQ(result.m_nStatus, 0) << ::testing::PrintToString(result.m_astrErr);
    std::vector<std::string> astrFields =
        JsonFields(OutPath(), "o[\"attack_type\"], o[\"source_address\"], o[\"attacker_address\"]");
    // Drops neighbouring lines that are equal, so the test does not depend on how often the
    // repeated probe is reported. The ping's line comes first and the scan's lines stand together.
    astrFields.erase(std::unique(astrFields.begin(), astrFields.end()), astrFields.end());
    EXPECT_EQ(astrFields, (std::vector<std::string>{"backorifice 10.0.0.5 10.0.0.5",
                                                    "portscan 10.0.0.1 10.0.0.7"}));
    const std::vector<std::string> astrLog = syslog.Received();
    ASSERT_GE(astrLog.size(), 2u);
    EXPECT_NE(astrLog[0].find(" attacker_address=\"10.0.0.5\""), std::string::npos) << astrLog[0];
    // Message 1 is the scan's first: its source is this computer, while the attacker is the far
    // side.
    EXPECT_NE(astrLog[1].find(" source_address=\"10.0.0.1\""), std::string::npos) << astrLog[1];
    EXPECT_NE(astrLog[1].find(" attacker_address=\"10.0.0.7\""), std::string::npos) << astrLog[1];
}

// Two live faces on one registry would answer every probe twice; a replay is
// no live face and runs beside one.
TEST_F(ConsolePcapTest, ASecondLiveFaceIsRefusedAndAReplayIsNot) {
    // The test process holds the lock on the same database and so stands in for a live face that
    // already runs.
    CInstanceLock running;
    ASSERT_TRUE(running.Acquire(m_registry.DatabasePath()));
    // Without --pcap this is a live run. It has to be refused before it prints its banner, so
    // standard output stays empty.
    RunResult refused = Run({"--console"}, false);
    EXPECT_EQ(refused.m_nStatus, 1);
    EXPECT_TRUE(refused.m_astrOut.empty()) << ::testing::PrintToString(refused.m_astrOut);
    ASSERT_EQ(refused.m_astrErr.size(), 1u) << ::testing::PrintToString(refused.m_astrErr);
    EXPECT_NE(refused.m_astrErr[0].find("already runs"), std::string::npos) << refused.m_astrErr[0];

    const std::string strPcap = WritePcap("replay.pcap", {});
    // The lock is still held here, as it lives to the end of the test; the replay must give its
    // full start lines all the same.
    RunResult replay = Run({"--console", "--pcap", strPcap, "--mac", kHostMacText}, true);
    if (replay.m_nStatus == kExitNoNamespace)
        GTEST_SKIP() << "cannot make a network namespace (needs root)";
    EXPECT_EQ(replay.m_nStatus, 0);
    EXPECT_EQ(replay.m_astrOut, StartLines("replay.pcap"));
}

} // namespace
} // namespace nivlor
