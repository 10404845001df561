// Real capture end to end: frames sent from a network namespace of the test's
// own over a veth pair reach the analysis through libpcap and the receive
// loop, the reports land in the log window and the counter-replies arrive
// back in the namespace.
#include "analysis/attack_report.h"
#include "analysis/backorifice.h"
#include "analysis/bo_cipher.h"
#include "analysis/monitor_settings.h"
#include "capture/adapter_registry.h"
#include "capture/monitor_thread.h"
#include "settings/profile.h"
#include "support/frame_builder.h"
#include "support/pcap_file.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <arpa/inet.h>
#include <array>
#include <sstream>
#include <net/if.h>
#include <linux/if_packet.h>
#include <sys/un.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both ends of the veth pair sit in one /24, so each reaches the other without a route being
// added.
constexpr const char* kHostAddress = "10.201.0.1";
constexpr const char* kPeerAddress = "10.201.0.2";
// The same key builds the pings and later deciphers the counter-replies, so the two uses must
// agree.
constexpr int kBoKey = 4242;
constexpr auto kWaitLimit = 10s;

// Runs a command to its end (at most 30 seconds); its exit status, or -1.
int RunCommand(std::vector<std::string> astrArgv) {
    // The pointers lead into the strings of the by-value parameter, which stay alive and unchanged
    // until the exec. Taking a copy also gives the non-const characters that execvp wants.
    std::vector<char*> apArgv;
    for (std::string& strArgument : astrArgv)
        apArgv.push_back(strArgument.data());
    apArgv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Only standard output is thrown away; what a failing command writes to standard error
        // still shows in the test's output.
        int nNull = open("/dev/null", O_WRONLY);
        dup2(nNull, 1);
        execvp(apArgv[0], apArgv.data());
        // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
        // the test process. It is reached only when execvp fails, and 127 is the shell's status
        // for a command not found.
        _exit(127);
    }
    if (pid < 0)
        return -1;
    int nStatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    pid_t done = 0;
    // With WNOHANG, waitpid gives 0 while the command still runs, so the loop can keep its own
    // deadline instead of blocking without limit.
    while ((done = waitpid(pid, &nStatus, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    if (done == 0) {
        kill(pid, SIGKILL);
        // The killed child must still be waited for, or it would stay behind as a zombie.
        waitpid(pid, &nStatus, 0);
        return -1;
    }
    // A command ended by a signal has no exit status and counts as -1, like one that could not be
    // started.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// Port 0 leaves the choice of a free port to the kernel when the socket is bound; LocalPort then
// tells which one it took.
sockaddr_in Address(const char* pszAddress, int nPort) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(nPort));
    inet_pton(AF_INET, pszAddress, &address.sin_addr);
    return address;
}

// Gives the port in host byte order, whether it came from a bind to port 0 or was picked by
// connect.
int LocalPort(int nSocket) {
    sockaddr_in address{};
    socklen_t nSize = sizeof address;
    getsockname(nSocket, reinterpret_cast<sockaddr*>(&address), &nSize);
    return ntohs(address.sin_port);
}

// Makes a blocking receive give up after the timeout, so a missing packet fails the test instead
// of hanging it. The milliseconds are split in two: 200 ms becomes 0 seconds and 200,000
// microseconds, 5 s becomes 5 and 0.
void SetReceiveTimeout(int nSocket, std::chrono::milliseconds timeout) {
    timeval value{static_cast<time_t>(timeout.count() / 1000),
                  static_cast<suseconds_t>((timeout.count() % 1000) * 1000)};
    setsockopt(nSocket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

// The test process's thread lives in a namespace of its own ("host side",
// where capture runs); the peer namespace is a named one at the other end of
// a veth pair. Both go when the fixture ends.
class CaptureEndToEndTest : public ::testing::Test {
protected:
    // The order matters: the namespaces and the veth pair come first, then the profile and
    // folders, and last the adapter look-up, which needs the interface to exist. TearDown runs
    // even when this stops half way, so each step leaves a field by which TearDown knows what to
    // undo.
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the test makes network namespaces and a veth pair";
        // A network namespace belongs to a thread, so the path goes through thread-self. The
        // descriptor is the only way back, and TearDown uses it.
        m_nOriginalNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(m_nOriginalNamespace, 0);
        // This moves only the calling thread; threads and child processes started from here on
        // inherit the new namespace, which is how the monitor thread and the ip commands come to
        // work in it.
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "unshare: " << std::strerror(errno);
        // Opened after the unshare, so it names the new namespace; InPeerNamespace returns through
        // it.
        m_nHostNamespace = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);

        // The process id keeps the names of runs side by side apart. Interface names may have at
        // most 15 characters, which three letters and a process id do not exceed.
        const std::string strPid = std::to_string(getpid());
        m_strPeerNamespace = "nivlor-e2e-" + strPid;
        m_strHostInterface = "nva" + strPid;
        const std::string strPeerInterface = "nvb" + strPid;
        ASSERT_EQ(RunCommand({"ip", "netns", "add", m_strPeerNamespace}), 0);
        // Set before the remaining commands run, so that TearDown deletes the namespace even if
        // one of them fails.
        m_bPeerNamespaceMade = true;
        // The pair is created with its far end already in the peer namespace, then each end gets
        // its address and is brought up. Loopback is raised by hand because it starts down in a
        // new namespace.
        const std::vector<std::vector<std::string>> aCommands = {
            {"ip", "link", "set", "lo", "up"},
            {"ip", "link", "add", m_strHostInterface, "type", "veth", "peer", "name",
             strPeerInterface, "netns", m_strPeerNamespace},
            {"ip", "addr", "add", std::string(kHostAddress) + "/24", "dev", m_strHostInterface},
            {"ip", "link", "set", m_strHostInterface, "up"},
            {"ip", "-n", m_strPeerNamespace, "addr", "add", std::string(kPeerAddress) + "/24",
             "dev", strPeerInterface},
            {"ip", "-n", m_strPeerNamespace, "link", "set", strPeerInterface, "up"},
            {"ip", "-n", m_strPeerNamespace, "link", "set", "lo", "up"},
            // NetBus banners are looked for right after the TCP header.
            {"ip", "netns", "exec", m_strPeerNamespace, "sysctl", "-qw",
             "net.ipv4.tcp_timestamps=0"},
        };
        for (const auto& astrCommand : aCommands)
            ASSERT_EQ(RunCommand(astrCommand), 0) << ::testing::PrintToString(astrCommand);
        m_nPeerNamespace = open(("/run/netns/" + m_strPeerNamespace).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(m_nPeerNamespace, 0);

        // Remembered before the change of folder; an empty path tells TearDown that the folder was
        // not changed.
        m_oldFolder = fs::current_path();
        m_work = fs::path(m_registry.Folder()) / "work";
        const fs::path windows = fs::path(m_registry.Folder()) / "windows";
        fs::create_directories(m_work);
        fs::create_directories(windows / "system");
        // A NetBus 1.x component, so that its banner is reported.
        std::ofstream(windows / "KEYHOOK.DLL") << "component";
        setenv("NIVLOR_WINDIR", windows.c_str(), 1);
        // The log file is later looked for in this folder, and working here keeps the test's
        // output out of the folder it was started from.
        fs::current_path(m_work);
        ASSERT_TRUE(WriteProfileInt("Settings", "PlayWarning", 0));
        ASSERT_TRUE(WriteProfileInt("Settings", "PlayInfected", 0));
        GetMonitorSettings(true);

        // Has to follow the creation of the veth pair, since the look-up on the next line must
        // find that interface among the adapters.
        ASSERT_TRUE(MirrorNetInterfaces());
        m_host.m_strAdapterName = FindAdapterOfInterface(m_strHostInterface);
        ASSERT_FALSE(m_host.m_strAdapterName.empty());
    }

    // The monitor thread is stopped first, because it uses m_host and the veth interface that the
    // later steps take away. After a skipped SetUp the fields still hold their defaults and nearly
    // every step does nothing.
    void TearDown() override {
        StopMonitorThread();
        for (int nSocket : m_anSockets)
            close(nSocket);
        if (!m_oldFolder.empty())
            fs::current_path(m_oldFolder);
        if (m_bPeerNamespaceMade)
            RunCommand({"ip", "netns", "del", m_strPeerNamespace});
        for (int nDescriptor : {m_nPeerNamespace, m_nHostNamespace})
            if (nDescriptor >= 0)
                close(nDescriptor);
        // The thread returns to where it began, so that the next test starts from the original
        // namespace. With no thread and no descriptor left in it, the kernel then drops the test's
        // own.
        if (m_nOriginalNamespace >= 0) {
            setns(m_nOriginalNamespace, CLONE_NEWNET);
            close(m_nOriginalNamespace);
        }
        unsetenv("NIVLOR_WINDIR");
    }

    // Call this while the thread is on the host side: the new thread inherits the caller's
    // namespace, and later switches by the caller do not move it. The flag is set only after
    // MonitorThreadProc has returned.
    void StartMonitorThread() {
        m_monitor = std::thread([this] {
            MonitorThreadProc(m_host);
            m_bMonitorEnded = true;
        });
    }

    // Does nothing for a test that started no monitor thread. Otherwise the stop is asked for
    // again every 10 ms, up to 1000 times, until the thread function has returned.
    void StopMonitorThread() {
        if (!m_monitor.joinable())
            return;
        for (int nTry = 0; nTry < 1000 && !m_bMonitorEnded; ++nTry) {
            StopMonitor(m_host);
            std::this_thread::sleep_for(10ms);
        }
        // The join has no time limit, and it must happen: destroying a std::thread that is still
        // joinable ends the process.
        m_monitor.join();
    }

    // Runs fn with this thread in the peer namespace: sockets made there stay there.
    void InPeerNamespace(const std::function<void()>& fn) {
        // Only this thread changes sides, so capture goes on undisturbed. A failed ASSERT inside
        // fn returns from fn alone, and the switch back below still takes place.
        ASSERT_EQ(setns(m_nPeerNamespace, CLONE_NEWNET), 0);
        fn();
        ASSERT_EQ(setns(m_nHostNamespace, CLONE_NEWNET), 0);
    }

    // A socket keeps the namespace it was made in, so the caller can use it from the host side
    // afterwards. TearDown closes it through m_anSockets.
    int PeerSocket(int nType) {
        int nSocket = -1;
        InPeerNamespace([&] { nSocket = socket(AF_INET, nType | SOCK_CLOEXEC, 0); });
        m_anSockets.push_back(nSocket);
        return nSocket;
    }

    // True once the log window holds nCount lines equal to strLine.
    bool WaitForLines(const std::string& strLine, int nCount) {
        // Each round counts the whole log afresh, so nCount is the total since the start and not
        // the number of new lines. A line must match entirely; one that merely contains the text
        // does not count.
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            int nFound = 0;
            for (const std::string& strText : m_host.m_log.Lines())
                nFound += strText == strLine;
            if (nFound >= nCount)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The report blocks in the log window: attack, source line, ports line.
    std::vector<std::vector<std::string>> Reports() {
        std::vector<std::string> astrLines = m_host.m_log.Lines();
        std::vector<std::vector<std::string>> reports;
        // A block opens with a rule of 73 dashes at i; the attack is at i + 1, the source at i + 3
        // and the ports at i + 4. Adding to i rather than subtracting from the size avoids
        // wrapping below zero on a short log, and a block still being written at the end is left
        // out.
        for (std::size_t i = 0; i + 4 < astrLines.size(); ++i)
            if (astrLines[i] == std::string(73, '-'))
                reports.push_back({astrLines[i + 1], astrLines[i + 3], astrLines[i + 4]});
        return reports;
    }

    // Declared first and so destroyed last, after m_host and the other members.
    test::TempRegistry m_registry;
    test::CTestHost m_host;
    std::thread m_monitor;
    // Written by the monitor thread and polled by the test's thread, hence atomic.
    std::atomic<bool> m_bMonitorEnded{false};
    std::string m_strPeerNamespace;
    std::string m_strHostInterface;
    bool m_bPeerNamespaceMade = false;
    // For the three descriptors -1 means not opened, and TearDown passes over them.
    int m_nOriginalNamespace = -1;
    int m_nHostNamespace = -1;
    int m_nPeerNamespace = -1;
    std::vector<int> m_anSockets;
    fs::path m_oldFolder;
    fs::path m_work;
};

// The attacks come one at a time, and each one's report is awaited before the next is sent. That
// fixes the order of the reports, which the comparison at the end relies on.
TEST_F(CaptureEndToEndTest, AttacksFromThePeerAreReportedAndAnswered) {
    StartMonitorThread();
    ASSERT_TRUE(WaitForLines("Allocated 99072 bytes for buffer", 1))
        << ::testing::PrintToString(m_host.m_log.Lines());
    // The buffer line comes before the receive loop is running. The stop event still being
    // signalled means the loop has not started, so frames are held back until it is reset.
    for (int nTry = 0; nTry < 1000 && m_host.m_stopEvent.IsSignalled(); ++nTry)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(m_host.m_stopEvent.IsSignalled()) << "the receive loop did not start";
    EXPECT_EQ(m_host.m_log.GetLineText(4), "Adapter name: " + m_strHostInterface);

    // A Back Orifice ping, answered with three counter-replies.
    const int nUdp = PeerSocket(SOCK_DGRAM);
    // Binding to port 0 gives the socket a known port before it sends, needed later for the
    // expected ports line.
    sockaddr_in peer = Address(kPeerAddress, 0);
    ASSERT_EQ(bind(nUdp, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
    const int nUdpPort = LocalPort(nUdp);
    const std::vector<std::uint8_t> abPing = test::BoPacket(kBoKey, test::kBoPing);
    // The socket stays unconnected: on Linux a port-unreachable message for the ping is then not
    // handed to recvfrom as an error in place of the replies.
    sockaddr_in boTarget = Address(kHostAddress, 31337);
    ASSERT_EQ(sendto(nUdp, abPing.data(), abPing.size(), 0, reinterpret_cast<sockaddr*>(&boTarget),
                     sizeof boTarget),
              static_cast<ssize_t>(abPing.size()));
    SetReceiveTimeout(nUdp, 5s);
    for (int nReply = 0; nReply < 3; ++nReply) {
        std::uint8_t abReply[2048];
        sockaddr_in source{};
        socklen_t nSize = sizeof source;
        ssize_t nReceived = recvfrom(nUdp, abReply, sizeof abReply, 0,
                                     reinterpret_cast<sockaddr*>(&source), &nSize);
        ASSERT_GT(nReceived, 0) << "counter-reply " << nReply + 1 << " did not arrive";
        char szSource[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &source.sin_addr, szSource, sizeof szSource);
        EXPECT_STREQ(szSource, kHostAddress);
        // Deciphers the reply in place with the key of the ping; only the plain bytes can be
        // recognised as a counter-reply.
        ApplyBoCipher(abReply, static_cast<std::size_t>(nReceived), kBoKey);
        EXPECT_TRUE(IsOwnCounterReply(abReply, static_cast<int>(nReceived)));
    }
    ASSERT_TRUE(WaitForLines("Type of attack: Back Orifice scanning", 1));

    // A NetBus 1.x banner over an accepted TCP connection.
    int nListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_anSockets.push_back(nListener);
    sockaddr_in listenAddress = Address(kHostAddress, 0);
    ASSERT_EQ(bind(nListener, reinterpret_cast<sockaddr*>(&listenAddress), sizeof listenAddress),
              0);
    ASSERT_EQ(listen(nListener, 1), 0);
    const int nListenPort = LocalPort(nListener);
    const int nClient = PeerSocket(SOCK_STREAM);
    sockaddr_in netBusTarget = Address(kHostAddress, nListenPort);
    // The kernel completes the handshake from the listen backlog, so connect returns although
    // accept is only called afterwards on the same thread.
    ASSERT_EQ(connect(nClient, reinterpret_cast<sockaddr*>(&netBusTarget), sizeof netBusTarget), 0);
    int nAccepted = accept(nListener, nullptr, nullptr);
    m_anSockets.push_back(nAccepted);
    const char szBanner[] = "NetBus 1.70\r";
    // The terminating null is left out: 12 of the array's 13 bytes are sent.
    ASSERT_EQ(send(nClient, szBanner, sizeof szBanner - 1, 0),
              static_cast<ssize_t>(sizeof szBanner - 1));
    ASSERT_TRUE(WaitForLines("Type of attack: Attention! NetBus 1.x intrusion", 1));
    const int nClientPort = LocalPort(nClient);

    // Two probes of closed ports, refused by this side's resets.
    std::vector<int> anProbePorts;
    for (int nClosedPort : {23, 24}) {
        const int nProbe = PeerSocket(SOCK_STREAM);
        sockaddr_in closed = Address(kHostAddress, nClosedPort);
        EXPECT_NE(connect(nProbe, reinterpret_cast<sockaddr*>(&closed), sizeof closed), 0);
        EXPECT_EQ(errno, ECONNREFUSED);
        anProbePorts.push_back(LocalPort(nProbe));
    }
    // Waits for two lines because WaitForLines counts the whole log, and each probe is to be
    // reported separately.
    ASSERT_TRUE(WaitForLines("Type of attack: Possible TCP port scanning", 2));

    // Ends at the opening bracket; what follows it in the source line is not compared.
    const std::string strSource = std::string("Source IP: ") + kPeerAddress + " (";
    std::vector<std::vector<std::string>> reports = Reports();
    ASSERT_EQ(reports.size(), 4u) << ::testing::PrintToString(m_host.m_log.Lines());
    const std::vector<std::vector<std::string>> expected = {
        {"Type of attack: Back Orifice scanning", "Ports: " + std::to_string(nUdpPort) + "->31337"},
        {"Type of attack: Attention! NetBus 1.x intrusion",
         "Ports: " + std::to_string(nClientPort) + "->" + std::to_string(nListenPort)},
        {"Type of attack: Possible TCP port scanning",
         "Ports: " + std::to_string(anProbePorts[0]) + "->23"},
        {"Type of attack: Possible TCP port scanning",
         "Ports: " + std::to_string(anProbePorts[1]) + "->24"},
    };
    // The columns differ: a report holds attack, source and ports, while an expected entry holds
    // only attack and ports. So expected column 1 is set against report column 2, and the source
    // is checked by its prefix.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reports[i][0], expected[i][0]);
        EXPECT_EQ(reports[i][1].rfind(strSource, 0), 0u) << reports[i][1];
        EXPECT_EQ(reports[i][2], expected[i][1]);
    }

    // The log file holds the same four records.
    std::ifstream logFile(m_work / "nivlor.log");
    std::vector<std::string> astrAttacks;
    for (std::string strLine; std::getline(logFile, strLine);)
        if (strLine.rfind("Type of attack: ", 0) == 0)
            astrAttacks.push_back(strLine);
    ASSERT_EQ(astrAttacks.size(), 4u);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(astrAttacks[i], expected[i][0]);
}

TEST_F(CaptureEndToEndTest, StopWhileIdleIsNoticedWithinTheWait) {
    StartMonitorThread();
    ASSERT_TRUE(WaitForLines("Allocated 99072 bytes for buffer", 1));
    for (int nTry = 0; nTry < 1000 && m_host.m_stopEvent.IsSignalled(); ++nTry)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(m_host.m_stopEvent.IsSignalled());
    // Nothing arrives meanwhile: the loop sits in its 100-millisecond wait.
    std::this_thread::sleep_for(250ms);
    // The time taken is that of the StopMonitor call itself, measured after the loop has been left
    // idle for more than two of its waits.
    const auto start = std::chrono::steady_clock::now();
    StopMonitor(m_host);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 100 milliseconds of wait plus the clean-up; generous for loaded machines.
    EXPECT_LT(elapsed, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                           << " ms";
    // The thread function may return a little after StopMonitor does. Once the flag is set,
    // TearDown sends no further stop and only joins.
    for (int nTry = 0; nTry < 1000 && !m_bMonitorEnded; ++nTry)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(m_bMonitorEnded);
    // Stopped: the loop has reset the event after closing the device.
    EXPECT_FALSE(m_host.m_stopEvent.IsSignalled());
}

// The removal that an infection starts asks its question on the report
// thread: while the question waits, frames go on being analysed (the Back
// Orifice ping is answered at once), and the reports of those frames follow
// the answer in the order the frames came.
std::atomic<bool> g_bQuestionOpen{false};
CEvent g_questionAnswered;
// Takes the place of the removal routine. Nothing here signals the event, so the wait runs its
// full ten seconds, and g_bQuestionOpen is true for exactly that time.
int AskForTenSeconds(AttackType, IMainWindowHost&) {
    g_bQuestionOpen = true;
    g_questionAnswered.Wait(std::chrono::milliseconds(10000));
    g_bQuestionOpen = false;
    return 0;
}

TEST_F(CaptureEndToEndTest, FramesAreAnalysedWhileARemovalQuestionWaitsAndTheirReportsFollowIt) {
    const TrojanRemovalRoutine pOldRemoval = SetTrojanRemovalRoutine(&AskForTenSeconds);
    // Puts the earlier routine back on every way out of the test body, including the early return
    // of a failed ASSERT.
    struct RestoreRemoval {
        TrojanRemovalRoutine m_pRoutine;
        ~RestoreRemoval() { SetTrojanRemovalRoutine(m_pRoutine); }
    } restore{pOldRemoval};
    g_questionAnswered.Reset();
    StartMonitorThread();
    ASSERT_TRUE(WaitForLines("Allocated 99072 bytes for buffer", 1));
    for (int nTry = 0; nTry < 1000 && m_host.m_stopEvent.IsSignalled(); ++nTry)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(m_host.m_stopEvent.IsSignalled()) << "the receive loop did not start";

    // A NetBus 1.x banner with its component present: an infection, whose
    // removal asks and waits.
    int nListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_anSockets.push_back(nListener);
    sockaddr_in listenAddress = Address(kHostAddress, 0);
    ASSERT_EQ(bind(nListener, reinterpret_cast<sockaddr*>(&listenAddress), sizeof listenAddress),
              0);
    ASSERT_EQ(listen(nListener, 1), 0);
    const int nClient = PeerSocket(SOCK_STREAM);
    sockaddr_in netBusTarget = Address(kHostAddress, LocalPort(nListener));
    ASSERT_EQ(connect(nClient, reinterpret_cast<sockaddr*>(&netBusTarget), sizeof netBusTarget), 0);
    m_anSockets.push_back(accept(nListener, nullptr, nullptr));
    const char szBanner[] = "NetBus 1.70\r";
    ASSERT_EQ(send(nClient, szBanner, sizeof szBanner - 1, 0),
              static_cast<ssize_t>(sizeof szBanner - 1));
    // The pings must not start before the question is open, or they would prove nothing about
    // analysis going on beside it.
    const auto questionDeadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (!g_bQuestionOpen && std::chrono::steady_clock::now() < questionDeadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(g_bQuestionOpen) << "the removal did not ask";

    // Back Orifice pings from twenty ports while the question waits.
    constexpr int kPings = 20;
    const std::vector<std::uint8_t> abPing = test::BoPacket(kBoKey, test::kBoPing);
    sockaddr_in boTarget = Address(kHostAddress, 31337);
    std::vector<int> anPingPorts;
    int nFirstPing = -1;
    // Each ping has a socket and thus a source port of its own, by which its report can be told
    // from the others when the order is checked.
    for (int i = 0; i < kPings; ++i) {
        const int nUdp = PeerSocket(SOCK_DGRAM);
        sockaddr_in peer = Address(kPeerAddress, 0);
        ASSERT_EQ(bind(nUdp, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
        anPingPorts.push_back(LocalPort(nUdp));
        if (nFirstPing < 0)
            nFirstPing = nUdp;
        ASSERT_EQ(sendto(nUdp, abPing.data(), abPing.size(), 0,
                         reinterpret_cast<sockaddr*>(&boTarget), sizeof boTarget),
                  static_cast<ssize_t>(abPing.size()));
    }
    // The first ping is answered while the question still waits: it was analysed.
    SetReceiveTimeout(nFirstPing, 5s);
    std::uint8_t abReply[2048];
    EXPECT_GT(recv(nFirstPing, abReply, sizeof abReply, 0), 0) << "no counter-reply";
    EXPECT_TRUE(g_bQuestionOpen) << "the question ended before the reply came";
    // Even the NetBus report that led to the question is not in the log yet.
    EXPECT_TRUE(Reports().empty()) << "a report was written before the answer";

    // The question ends by itself after its ten seconds.
    const auto answerDeadline = std::chrono::steady_clock::now() + 20s;
    while (g_bQuestionOpen && std::chrono::steady_clock::now() < answerDeadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(g_bQuestionOpen);
    ASSERT_TRUE(WaitForLines("Type of attack: Back Orifice scanning", kPings));
    const std::vector<std::vector<std::string>> reports = Reports();
    ASSERT_EQ(reports.size(), static_cast<std::size_t>(kPings + 1));
    EXPECT_EQ(reports[0][0], "Type of attack: Attention! NetBus 1.x intrusion");
    // Report 0 is the NetBus one, so ping i is report i + 1: the first ping at 1, the twentieth at
    // 20.
    for (int i = 0; i < kPings; ++i)
        EXPECT_EQ(reports[i + 1][2], "Ports: " + std::to_string(anPingPorts[i]) + "->31337");
}

// A flood of Back Orifice pings from 200,000 spoofed addresses at top speed,
// against the console program with its look-ups going to a name server of
// the test's that never answers: memory stays bounded, nivlor.log within its
// bound, and the reports written one by one and those the summary lines
// count add up to the pings sent, alike in the log lines, nivlor.log, the
// JSON lines and the system log.
TEST_F(CaptureEndToEndTest, AFloodOfSpoofedPingsIsBoundedAndEveryPingCounted) {
    constexpr int kPings = 200000;
    constexpr int kMaxLogKiB = 64;
    ASSERT_TRUE(WriteProfileString("Settings", "Location", m_work.c_str()));
    ASSERT_TRUE(WriteProfileInt("Advanced", "MaxLogSizeKB", kMaxLogKiB));
    ASSERT_TRUE(WriteProfileInt("Advanced", "LogFiles", 50));
    // The counter-replies to the spoofed addresses go to the peer, which drops them.
    ASSERT_EQ(RunCommand({"ip", "route", "add", "default", "via", kPeerAddress}), 0);

    // A name server that takes the queries and answers none.
    const int nNameServer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_anSockets.push_back(nNameServer);
    sockaddr_in nameServer = Address("127.0.0.1", 53);
    ASSERT_EQ(bind(nNameServer, reinterpret_cast<sockaddr*>(&nameServer), sizeof nameServer), 0);
    const fs::path resolvConf = m_work / "resolv.conf";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the child mounts it.
    std::ofstream(resolvConf) << "nameserver 127.0.0.1\n";

    // The system log: a socket of the test's, read while the program runs.
    const fs::path syslogPath = m_work / "syslog.sock";
    const int nSyslog = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    m_anSockets.push_back(nSyslog);
    sockaddr_un syslogAddress{};
    syslogAddress.sun_family = AF_UNIX;
    std::strncpy(syslogAddress.sun_path, syslogPath.c_str(), sizeof syslogAddress.sun_path - 1);
    ASSERT_EQ(bind(nSyslog, reinterpret_cast<sockaddr*>(&syslogAddress), sizeof syslogAddress), 0);
    // The short timeout lets the reader look at bReading about five times a second when no entry
    // arrives, so that it can be stopped.
    SetReceiveTimeout(nSyslog, 200ms);
    std::atomic<bool> bReading{true};
    // Filled by the reader thread without a lock; the test may look at it only after joining that
    // thread.
    std::vector<std::string> astrSyslog;
    std::thread syslogReader([&] {
        char szEntry[8192];
        while (bReading) {
            const ssize_t nRead = recv(nSyslog, szEntry, sizeof szEntry, 0);
            if (nRead > 0)
                astrSyslog.emplace_back(szEntry, static_cast<std::size_t>(nRead));
        }
    });
    // Without this, a failed ASSERT would destroy the reader while joinable and end the process.
    // Being declared after the thread, it is destroyed before it.
    struct JoinReader {
        std::atomic<bool>& m_bReading;
        std::thread& m_thread;
        ~JoinReader() {
            m_bReading = false;
            if (m_thread.joinable())
                m_thread.join();
        }
    } joinReader{bReading, syslogReader};

    // The console program, in a mount namespace whose resolv.conf names the
    // silent name server.
    const std::string strProgram = NIVLOR_BINARY_DIR "/app/nivlor";
    // The paths are built before the fork, because the reader thread is already running: after a
    // fork in a process with several threads, the child should not allocate memory before its
    // exec.
    const std::string strOut = (m_work / "out.json").string();
    const std::string strErr = (m_work / "err.txt").string();
    setenv("NIVLOR_SYSLOG_SOCKET", syslogPath.c_str(), 1);
    const pid_t pid = fork();
    if (pid == 0) {
        const int nOut = open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int nErr = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int nIn = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // dup2 gives descriptors without close-on-exec, so 0, 1 and 2 survive the exec while the
        // originals close. Mounts are made private before the bind mount, or it could spread to
        // the machine's own resolv.conf. Any failure here ends in status 126, apart from 127 for a
        // failed exec.
        if (nOut < 0 || nErr < 0 || nIn < 0 || dup2(nIn, 0) < 0 || dup2(nOut, 1) < 0 ||
            dup2(nErr, 2) < 0 || unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            _exit(126);
        execl(strProgram.c_str(), strProgram.c_str(), "--console", "--json", "--interface",
              m_strHostInterface.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    unsetenv("NIVLOR_SYSLOG_SOCKET");
    ASSERT_GT(pid, 0);
    // Ends the program if the test returns early. Once the child is reaped its process id may be
    // given to another process, so m_bReaped then holds back the kill.
    struct EndChild {
        pid_t m_pid;
        bool m_bReaped = false;
        ~EndChild() {
            if (!m_bReaped) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
    } child{pid};
    auto ErrText = [&] {
        std::ifstream file(strErr);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const auto startDeadline = std::chrono::steady_clock::now() + 20s;
    while (ErrText().find("Allocated 99072 bytes for buffer") == std::string::npos &&
           std::chrono::steady_clock::now() < startDeadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(ErrText().find("Allocated 99072 bytes for buffer"), std::string::npos) << ErrText();
    // The other tests watch the stop event to learn that the loop runs; it cannot be seen in
    // another process, so a short pause is used.
    std::this_thread::sleep_for(200ms);

    // The pings, each from an address of its own, sent from the peer's side
    // of the link as fast as the socket takes them.
    std::array<std::uint8_t, 6> hostMac{};
    {
        // Asked of this namespace's interface; /sys shows the machine's own.
        const int nQuery = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, m_strHostInterface.c_str(), IFNAMSIZ - 1);
        ASSERT_EQ(ioctl(nQuery, SIOCGIFHWADDR, &request), 0) << std::strerror(errno);
        close(nQuery);
        std::memcpy(hostMac.data(), request.ifr_hwaddr.sa_data, hostMac.size());
    }
    const std::vector<std::uint8_t> abPing = test::BoPacket(kBoKey, test::kBoPing);
    int nSent = 0;
    InPeerNamespace([&] {
        const int nPacket = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        ASSERT_GE(nPacket, 0);
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        // Looked up inside the peer namespace, where the interface and its index belong.
        link.sll_ifindex = static_cast<int>(if_nametoindex(("nvb" + std::to_string(getpid())).c_str()));
        link.sll_halen = 6;
        ASSERT_NE(link.sll_ifindex, 0);
        for (int i = 0; i < kPings; ++i) {
            char szSource[32];
            // 10.64.0.0 and up: far from the link's own addresses.
            const int nHost = i + 1;
            // The 200,000 numbers spread over three octets and do not repeat. The last, 200,000,
            // is 3 * 65536 + 13 * 256 + 64, so its octets after the 10 are 67, 13 and 64.
            std::snprintf(szSource, sizeof szSource, "10.%d.%d.%d", 64 + (nHost >> 16),
                          (nHost >> 8) & 0xff, nHost & 0xff);
            const std::vector<std::uint8_t> frame =
                test::UdpFrame(hostMac, {0x02, 0, 0, 0xf2, 0, 2}, szSource, 1024, kHostAddress,
                               31337, abPing);
            // A full transmit queue is waited out, not counted as sent.
            for (int nTry = 0; nTry < 1000; ++nTry) {
                if (sendto(nPacket, frame.data(), frame.size(), 0,
                           reinterpret_cast<sockaddr*>(&link), sizeof link) ==
                    static_cast<ssize_t>(frame.size())) {
                    ++nSent;
                    break;
                }
                std::this_thread::sleep_for(1ms);
            }
        }
        close(nPacket);
    });
    // The sums below are held against kPings, which makes sense only if every frame went out.
    ASSERT_EQ(nSent, kPings);

    // Reports one by one and the summaries' counts, from the JSON lines.
    struct Counts {
        // A ping is either reported by itself or included in a summary's count, so m_nReports plus
        // m_nHeldBack is the number accounted for. m_nSummaries counts the summary lines
        // themselves.
        std::uint64_t m_nReports = 0;
        std::uint64_t m_nHeldBack = 0;
        std::uint64_t m_nSummaries = 0;
    };
    auto JsonCounts = [&] {
        Counts counts;
        std::ifstream file(strOut);
        for (std::string strLine; std::getline(file, strLine);) {
            if (strLine.find("\"attack_type\":\"backorifice\"") != std::string::npos) {
                ++counts.m_nReports;
            } else if (const std::size_t nAt = strLine.find("\"reports\":");
                       nAt != std::string::npos) {
                ++counts.m_nSummaries;
                // The searched text is 10 characters long, so the number begins at nAt + 10;
                // stoull stops at the first character that is not a digit.
                counts.m_nHeldBack += std::stoull(strLine.substr(nAt + 10));
            }
        }
        return counts;
    };
    // The last summary comes once the flood has eased; frames the capture
    // could not keep are counted at its end.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    Counts counts;
    auto lastChange = std::chrono::steady_clock::now();
    std::uint64_t nLastSeen = 0;
    // Ends when every ping is accounted for, after 120 seconds, or when the sum has stood still
    // for 15 seconds. The last case is needed because lost frames can keep the sum below kPings
    // for good.
    while ((counts = JsonCounts()).m_nReports + counts.m_nHeldBack < kPings &&
           std::chrono::steady_clock::now() < deadline &&
           std::chrono::steady_clock::now() - lastChange < 15s) {
        if (counts.m_nReports + counts.m_nHeldBack != nLastSeen) {
            nLastSeen = counts.m_nReports + counts.m_nHeldBack;
            lastChange = std::chrono::steady_clock::now();
        }
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_GE(counts.m_nReports, 3000u);
    EXPECT_GE(counts.m_nSummaries, 1u);

    // Bounded memory: the program's peak resident size.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long nPeakKiB = -1;
    for (std::string strLine; std::getline(status, strLine);)
        if (strLine.rfind("VmHWM:", 0) == 0)
            nPeakKiB = std::stol(strLine.substr(6));
    EXPECT_GT(nPeakKiB, 0);
    // The sanitizers' shadow memory and quarantine come on top.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long kPeakBoundKiB = 384 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    constexpr long kPeakBoundKiB = 384 * 1024;
#else
    constexpr long kPeakBoundKiB = 96 * 1024;
#endif
#else
    constexpr long kPeakBoundKiB = 96 * 1024;
#endif
    EXPECT_LT(nPeakKiB, kPeakBoundKiB) << "peak resident size in KiB";
    RecordProperty("peak_resident_kib", static_cast<int>(nPeakKiB));

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // Read as a wait status, -1 is neither an exit nor an end by signal, so a program still
    // running after the 30 seconds is not taken for reaped.
    int nStatus = -1;
    for (int nTry = 0; nTry < 3000 && waitpid(pid, &nStatus, WNOHANG) == 0; ++nTry)
        std::this_thread::sleep_for(10ms);
    child.m_bReaped = WIFEXITED(nStatus) || WIFSIGNALED(nStatus);
    ASSERT_TRUE(child.m_bReaped) << "the program did not end on SIGTERM";
    // Gives the reader time to take the last entries out of the socket before it is told to stop.
    std::this_thread::sleep_for(300ms);
    bReading = false;
    syslogReader.join();

    // Every ping is written or counted, unless the capture lost its frame,
    // which it counts too.
    const std::string strErrText = ErrText();
    // Counted again after the program's end, to take in lines written while it was shutting down.
    counts = JsonCounts();
    unsigned long long nAnalysed = 0, nNoRoom = 0, nInterfaceDropped = 0;
    const std::size_t nCountsAt = strErrText.find("Capture ended: ");
    ASSERT_NE(nCountsAt, std::string::npos) << strErrText.substr(strErrText.size() - 2000);
    ASSERT_EQ(std::sscanf(strErrText.c_str() + nCountsAt,
                          "Capture ended: %llu frames analysed, %llu dropped by the kernel for "
                          "want of buffer room, %llu dropped by the interface",
                          &nAnalysed, &nNoRoom, &nInterfaceDropped),
              3);
    const std::uint64_t nCounted = counts.m_nReports + counts.m_nHeldBack;
    EXPECT_LE(nCounted, static_cast<std::uint64_t>(kPings));
    // At least, not exactly: the frames counted as lost may include some that were not pings. With
    // 199,990 counted and 12 lost the check holds; with only 5 lost it fails. When none were lost,
    // the exact sum is required below.
    EXPECT_GE(nCounted + nNoRoom + nInterfaceDropped, static_cast<std::uint64_t>(kPings))
        << counts.m_nReports << " written, " << counts.m_nHeldBack << " counted, " << nNoRoom
        << " and " << nInterfaceDropped << " frames lost";
    if (nNoRoom + nInterfaceDropped == 0) {
        EXPECT_EQ(nCounted, static_cast<std::uint64_t>(kPings));
    }

    // Every output holds the same reports and the same summary lines.
    std::uint64_t nLogReports = 0;
    std::vector<std::string> astrLogSummaries;
    {
        std::istringstream lines(strErrText);
        for (std::string strLine; std::getline(lines, strLine);) {
            // The comparison adds 1 for an exact match and 0 otherwise.
            nLogReports += strLine == "Type of attack: Back Orifice scanning";
            if (strLine.find(" more reports of ") != std::string::npos)
                astrLogSummaries.push_back(strLine);
        }
    }
    std::uint64_t nFileReports = 0;
    std::vector<std::string> astrFileSummaries;
    std::uintmax_t cbLargest = 0;
    // Goes from the highest number down to nivlor.log itself, which is oldest first, so that the
    // summaries are collected in the order they were written. The comparison with the log lines
    // depends on that order.
    for (int nFile = 50; nFile >= 0; --nFile) {
        const fs::path file = nFile == 0 ? m_work / "nivlor.log"
                                         : m_work / ("nivlor.log." + std::to_string(nFile));
        if (!fs::exists(file))
            continue;
        cbLargest = std::max(cbLargest, fs::file_size(file));
        std::ifstream log(file);
        for (std::string strLine; std::getline(log, strLine);) {
            nFileReports += strLine == "Type of attack: Back Orifice scanning";
            if (strLine.find(" more reports of ") != std::string::npos)
                astrFileSummaries.push_back(strLine);
        }
    }
    // The bound holds for each file by itself: 64 KiB is 65,536 bytes.
    EXPECT_LE(cbLargest, static_cast<std::uintmax_t>(kMaxLogKiB) * 1024);
    std::uint64_t nSyslogReports = 0;
    std::vector<std::string> astrSyslogSummaries;
    for (const std::string& strEntry : astrSyslog) {
        // An entry is a whole datagram that can hold more than the line, so the text is searched
        // for within it.
        nSyslogReports += strEntry.find("Type of attack: Back Orifice scanning") != std::string::npos;
        if (const std::size_t nAt = strEntry.find(" more reports of "); nAt != std::string::npos)
            astrSyslogSummaries.push_back(strEntry);
    }
    EXPECT_EQ(nLogReports, counts.m_nReports);
    EXPECT_EQ(nFileReports, counts.m_nReports);
    EXPECT_EQ(nSyslogReports, counts.m_nReports);
    EXPECT_EQ(astrLogSummaries.size(), counts.m_nSummaries);
    EXPECT_EQ(astrFileSummaries, astrLogSummaries);
    // Compared by number only, because these strings are whole entries and need not equal the bare
    // log lines.
    EXPECT_EQ(astrSyslogSummaries.size(), astrLogSummaries.size());
}

} // namespace
} // namespace nivlor
