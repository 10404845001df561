// Live capture at line rate against tcpdump on the same stream: a veth pair
// between two network namespaces the benchmark makes, tcpreplay sending the
// million-datagram capture at top speed from one end, and at the other end
// `nivlor --console --interface` and `tcpdump -i ... -w /dev/null` capturing
// at once. The counters give what tcpdump says it captured, what nivlor says
// it analysed, and nivlor's drops. Needs root, tcpdump and tcpreplay.
// The harder runs: a million frames of random data with a thousand port
// scans among them, with no name server, one that answers after 30 ms and
// one that never answers (a responder of the benchmark's own on the
// capturing side's loopback; nivlor gets its own /etc/resolv.conf in a mount
// namespace of its own); trafgen at full speed with a ring of a given size;
// and the start-up of both programs to their first line.
#include "bench/child_process.h"
#include "bench/replay_set_up.h"
#include "platform/win32/registry.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "tests/support/text_file.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace nivlor;
using namespace std::chrono_literals;

// The names can be fixed because each end lives in a namespace whose own name carries the process
// id, so neither meets an interface of the host or of another run.
constexpr const char* kCaptureInterface = "nvbc0";
constexpr const char* kSendInterface = "nvbs0";
// After tcpreplay ends: time for both capturers to empty their buffers.
constexpr auto kSettleTime = 1s;

// True only for exit status 0. A program that cannot be started, one that exits 127 because exec
// failed, and one killed at RunChild's 120-second limit all give false, so calls can be chained
// with && and stop at the first failure.
bool Run(std::vector<std::string> astrArgv) {
    return bench::RunChild(std::move(astrArgv)).m_nStatus == 0;
}

// Two namespaces joined by a veth pair, without IPv6 so that the link sends
// nothing of its own; removed at the end.
class CVethPair {
public:
    // The steps build on each other, and m_bReady carries the result along: after the first
    // failure the remaining commands are not run. The process id in the names keeps two runs at
    // once apart; within one process a pair has to be gone before the next is made, as both would
    // use the same names.
    CVethPair()
        : m_strCapture("nivlor-bench-cap-" + std::to_string(getpid())),
          m_strSend("nivlor-bench-send-" + std::to_string(getpid())) {
        m_bReady =
            Run({"ip", "netns", "add", m_strCapture}) && Run({"ip", "netns", "add", m_strSend});
        // This has to come before the link is made: "default" is what interfaces created later
        // take their setting from, and "all" covers those already there. It goes through "ip netns
        // exec" because these settings belong to the network namespace of the process that writes
        // them.
        for (const std::string& strNamespace : {m_strCapture, m_strSend})
            for (const char* pszKey :
                 {"net.ipv6.conf.all.disable_ipv6=1", "net.ipv6.conf.default.disable_ipv6=1"})
                m_bReady =
                    m_bReady && Run({"ip", "netns", "exec", strNamespace, "sysctl", "-qw", pszKey});
        // The peer is created directly in the sending namespace, so it needs no move afterwards.
        // Both ends must be set up, as a veth end has no carrier while its partner is down.
        m_bReady = m_bReady &&
                   Run({"ip", "-n", m_strCapture, "link", "add", kCaptureInterface, "address",
                        bench::kHostMacText, "type", "veth", "peer", "name", kSendInterface,
                        "netns", m_strSend}) &&
                   Run({"ip", "-n", m_strCapture, "link", "set", kCaptureInterface, "up"}) &&
                   Run({"ip", "-n", m_strSend, "link", "set", kSendInterface, "up"});
    }
    // Runs even when the constructor stopped half way; deleting a namespace that was not made just
    // fails, and the result is ignored. The veth pair goes with its namespaces. A process still
    // inside would keep a namespace alive after its name is gone, so the benchmarks declare their
    // children inside the loop, where they end before this object does.
    ~CVethPair() {
        Run({"ip", "netns", "del", m_strCapture});
        Run({"ip", "netns", "del", m_strSend});
    }
    // A copy's destructor would delete the namespaces while the first object still uses them.
    CVethPair(const CVethPair&) = delete;
    CVethPair& operator=(const CVethPair&) = delete;

    // True when every command of the constructor succeeded; the names below are of use only then.
    bool IsReady() const { return m_bReady; }
    const std::string& Capture() const { return m_strCapture; }
    const std::string& Send() const { return m_strSend; }

private:
    std::string m_strCapture;
    std::string m_strSend;
    bool m_bReady = false;
};

// True once the file holds the text, looked at for at most ten seconds.
bool WaitForText(const std::string& strPath, const std::string& strText) {
    // A thousand looks with 10 ms between them. The whole file is read again each time, since the
    // child is still writing to it. CChildProcess::Start empties the output file before it forks,
    // so text left by an earlier iteration cannot end the wait early.
    for (int nTry = 0; nTry < 1000; ++nTry) {
        if (nivlor::test::ReadWholeFile(strPath).find(strText) != std::string::npos)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The first number the pattern's group catches in the file, or -1.
double NumberIn(const std::string& strPath, const char* pszPattern) {
    // The match holds iterators into strText, so the text is kept in a named variable that lives
    // until stod has read the group. Callers that compare a drop count with 0 see the -1 of a
    // missing line as a difference.
    std::smatch match;
    const std::string strText = nivlor::test::ReadWholeFile(strPath);
    return std::regex_search(strText, match, std::regex(pszPattern)) ? std::stod(match[1]) : -1;
}

// Each iteration starts both capturers, waits until both say they are capturing, sends the file,
// lets the buffers drain, stops both by signal and reads the counts from what they wrote. The time
// reported is that of the sending alone.
void BM_LiveAgainstTcpdump(benchmark::State& state) {
    if (geteuid() != 0) {
        state.SkipWithError("needs root for network namespaces");
        return;
    }
    bench::CReplaySetUp& setUp = bench::GetReplaySetUp();
    CVethPair veth;
    if (!setUp.IsReady() || !veth.IsReady()) {
        state.SkipWithError("the capture file, the registry or the veth pair could not be made");
        return;
    }
    // Each file takes the stream on which its program reports: standard error for tcpdump,
    // standard output for the other two.
    const std::string strNivlorOut = (setUp.Folder() / "nivlor.out").string();
    const std::string strTcpdumpErr = (setUp.Folder() / "tcpdump.err").string();
    const std::string strReplayOut = (setUp.Folder() / "tcpreplay.out").string();
    double dSent = 0, dTcpdump = 0, dNivlor = 0, dNoRoom = 0, dInterface = 0;
    int nDiffering = 0; // iterations in which nivlor's count was not tcpdump's or it dropped
    for (auto _ : state) {
        // Declared inside the loop so that a return after SkipWithError kills and reaps whatever
        // is still running, before veth removes the namespaces.
        bench::CChildProcess tcpdump, nivlor, replay;
        tcpdump.Start({"tcpdump", "-n", "-i", kCaptureInterface, "-w", "/dev/null"}, "",
                      strTcpdumpErr, veth.Capture());
        nivlor.Start({bench::kNivlorProgram, "--console", "--interface", kCaptureInterface},
                     strNivlorOut, "", veth.Capture());
        // Frames sent before both are listening would be missed by one and spoil the comparison.
        // The texts must match the programs' output to the letter, the number included; a
        // different wording makes this wait run out after about ten seconds and the benchmark is
        // skipped.
        if (!WaitForText(strTcpdumpErr, "listening on") ||
            !WaitForText(strNivlorOut, "Allocated 99072 bytes for buffer")) {
            state.SkipWithError("tcpdump or nivlor did not start capturing");
            return;
        }
        std::this_thread::sleep_for(100ms); // the receive loop's first wait
        // Taken before the start of tcpreplay, so the time includes its fork and its own start-up.
        const auto start = std::chrono::steady_clock::now();
        replay.Start({"tcpreplay", "-i", kSendInterface, "--topspeed", setUp.Pcap()}, strReplayOut,
                     "", veth.Send());
        if (replay.Wait().m_nStatus != 0) {
            state.SkipWithError("tcpreplay failed");
            return;
        }
        // Wait looks at the child about every half millisecond, which bounds how finely this time
        // is known. The settling and the shutdown below are not counted.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Frames still in a kernel buffer when the signals arrive could be missing from the
        // counts.
        std::this_thread::sleep_for(kSettleTime);
        // Both programs write their totals as they end, so the counts can be read only after the
        // signals and both waits.
        tcpdump.Signal(SIGINT);
        nivlor.Signal(SIGTERM);
        if (tcpdump.Wait().m_nStatus != 0 || nivlor.Wait().m_nStatus != 0) {
            state.SkipWithError("tcpdump or nivlor did not end cleanly");
            return;
        }
        dSent = NumberIn(strReplayOut, R"(Actual: (\d+) packets)");
        dTcpdump = NumberIn(strTcpdumpErr, R"((\d+) packets? captured)");
        dNivlor = NumberIn(strNivlorOut, R"(Capture ended: (\d+) frames analysed)");
        dNoRoom = NumberIn(strNivlorOut, R"((\d+) dropped by the kernel for want of buffer room)");
        dInterface = NumberIn(strNivlorOut, R"((\d+) dropped by the interface)");
        // The condition adds 0 or 1, so an iteration counts once however many of the three tests
        // fail. A drop line that is not in the output reads as -1 and counts too.
        nDiffering += dNivlor != dTcpdump || dNoRoom != 0 || dInterface != 0;
    }
    // The last iteration's counts, and how many iterations fell short.
    state.counters["sent"] = dSent;
    state.counters["tcpdump_captured"] = dTcpdump;
    state.counters["nivlor_analysed"] = dNivlor;
    state.counters["nivlor_no_room"] = dNoRoom;
    state.counters["nivlor_interface_dropped"] = dInterface;
    // Negative when nivlor saw fewer frames: 998 analysed against 1000 captured gives -2.
    state.counters["analysed_minus_tcpdump"] = dNivlor - dTcpdump;
    state.counters["iterations_differing"] = nDiffering;
}
// UseManualTime takes the time from SetIterationTime, which each completed iteration must
// therefore call. The fixed count keeps the library from repeating this long run to find a count
// of its own.
BENCHMARK(BM_LiveAgainstTcpdump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A name server for the capturing side, on its loopback: it answers every
// query with "no such name" after the delay, or never when it is negative.
constexpr const char* kNameServerScript = R"(
import socket, sys, threading
delay = float(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
def answer(query, peer):
    end = 12
    while end < len(query) and query[end] != 0:
        end += query[end] + 1
    reply = query[:2] + b"\x81\x83" + query[4:6] + b"\0\0\0\0\0\0" + query[12:end + 5]
    s.sendto(reply, peer)
for n in range(10000000):
    query, peer = s.recvfrom(4096)
    if delay >= 0 and len(query) >= 12:
        threading.Timer(delay, answer, (query, peer)).start()
)";

// The values travel as the benchmark's integer argument and are cast back there. Unreachable
// starts no server at all, while resolv.conf still names the loopback address, so queries meet a
// port nobody listens on.
enum class NameServer { Unreachable, AnswersAfter30Ms, Silent };

// The source addresses of the port scan reports in the output, in order.
std::vector<std::string> ReportedScanners(const std::string& strPath) {
    // bScan remembers whether the report being read is a port scan: each "Type of attack: " line
    // sets or clears it, and a "Source IP: " line counts only while it is set. Sources of other
    // kinds of report are passed over.
    std::vector<std::string> astrSources;
    std::istringstream lines(nivlor::test::ReadWholeFile(strPath));
    std::string strLine;
    bool bScan = false;
    for (int n = 0; n < 10000000 && std::getline(lines, strLine); ++n) {
        // rfind with position 0 tests for a prefix without searching the rest of the line. "Source
        // IP: " is 11 characters long, so the address starts at index 11 and runs to the next
        // space: with that space at 19, 19 - 11 = 8 characters are taken. With no space the length
        // is huge and substr stops at the end of the line.
        if (strLine.rfind("Type of attack: ", 0) == 0)
            bScan = strLine == "Type of attack: Possible TCP port scanning";
        else if (bScan && strLine.rfind("Source IP: ", 0) == 0)
            astrSources.push_back(strLine.substr(11, strLine.find(' ', 11) - 11));
    }
    return astrSources;
}

// Lines of the file that start with the text.
std::size_t LinesStartingWith(const std::string& strPath, const std::string& strText) {
    // Also used while nivlor is still writing, so a last line cut short counts once its prefix is
    // there. That is enough for waiting; the reports themselves are read after nivlor has ended.
    std::istringstream lines(nivlor::test::ReadWholeFile(strPath));
    std::string strLine;
    std::size_t nCount = 0;
    for (int n = 0; n < 10000000 && std::getline(lines, strLine); ++n)
        nCount += strLine.rfind(strText, 0) == 0;
    return nCount;
}

// The same course as BM_LiveAgainstTcpdump, with a name server as the variable. It also checks
// that the scans are reported in the order they have in the capture, and measures how long nivlor
// takes to stop.
void BM_LiveScansAgainstTcpdump(benchmark::State& state) {
    constexpr std::size_t kFrames = 1 << 20;
    constexpr std::size_t kScans = 1000;
    const auto nServer = static_cast<NameServer>(state.range(0));
    if (geteuid() != 0) {
        state.SkipWithError("needs root for network namespaces");
        return;
    }
    bench::CReplaySetUp& setUp = bench::GetReplaySetUp();
    const std::string strPcap = (setUp.Folder() / "scans.pcap").string();
    // Static, so the capture is written once and shared by the runs for the three name server
    // settings. The list and the file belong together: it holds the scanners' addresses that the
    // reports are compared with below.
    static std::vector<std::string> astrScanners;
    if (astrScanners.empty())
        astrScanners = bench::WriteRandomUdpCapture(strPcap, kFrames, kScans);
    CVethPair veth;
    // The loopback of a new namespace starts down, and both the name server and nivlor's queries
    // to it need it up.
    if (!setUp.IsReady() || !veth.IsReady() || astrScanners.size() != kScans ||
        !Run({"ip", "-n", veth.Capture(), "link", "set", "lo", "up"})) {
        state.SkipWithError("the capture file, the registry or the veth pair could not be made");
        return;
    }
    const std::string strScript = (setUp.Folder() / "name_server.py").string();
    const std::string strResolv = (setUp.Folder() / "resolv.conf").string();
    // The temporary streams are closed at the end of their statements, so both files are complete
    // before a child opens them. In the script, a reply copies the question up to end + 5: the
    // closing zero byte, then two bytes each of type and class. For labels of one letter each, two
    // of them, end goes 12, 14, 16 and bytes 12 to 20 are copied. Each reply has its own timer, so
    // waiting for one does not hold up the next query.
    std::ofstream(strScript) << kNameServerScript;
    std::ofstream(strResolv) << "nameserver 127.0.0.1\n";
    const std::string strNivlorOut = (setUp.Folder() / "nivlor-scans.out").string();
    const std::string strTcpdumpErr = (setUp.Folder() / "tcpdump-scans.err").string();
    const std::string strReplayOut = (setUp.Folder() / "tcpreplay-scans.out").string();
    double dTcpdump = 0, dNivlor = 0, dNoRoom = 0, dInterface = 0, dStop = 0;
    int nDiffering = 0, nOutOfOrder = 0;
    std::size_t nReports = 0;
    for (auto _ : state) {
        bench::CChildProcess nameServer, tcpdump, nivlor, replay;
        // The script answers nothing when its delay is negative, which makes "-1" the silent
        // server; 0.03 is 30 ms in seconds.
        if (nServer != NameServer::Unreachable)
            nameServer.Start({"python3", strScript,
                              nServer == NameServer::Silent ? "-1" : "0.03"},
                             "", "", veth.Capture());
        tcpdump.Start({"tcpdump", "-n", "-i", kCaptureInterface, "-w", "/dev/null"}, "",
                      strTcpdumpErr, veth.Capture());
        // Its own /etc/resolv.conf, in a mount namespace of its own.
        nivlor.Start({"unshare", "-m", "--propagation", "private", "sh", "-c",
                      "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", strResolv,
                      bench::kNivlorProgram, "--console", "--interface", kCaptureInterface},
                     strNivlorOut, "", veth.Capture());
        if (!WaitForText(strTcpdumpErr, "listening on") ||
            !WaitForText(strNivlorOut, "Allocated 99072 bytes for buffer")) {
            state.SkipWithError("tcpdump or nivlor did not start capturing");
            return;
        }
        std::this_thread::sleep_for(100ms);
        const auto start = std::chrono::steady_clock::now();
        replay.Start({"tcpreplay", "-i", kSendInterface, "--topspeed", strPcap}, strReplayOut, "",
                     veth.Send());
        if (replay.Wait().m_nStatus != 0) {
            state.SkipWithError("tcpreplay failed");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for(kSettleTime);
        // Every report is written before the end; give them time to come.
        for (int n = 0; n < 600 && LinesStartingWith(strNivlorOut, "Type of attack: ") < kScans;
             ++n)
            std::this_thread::sleep_for(100ms);
        // Reached once a thousand reports are there or after about a minute of looking. Too few is
        // no error here; it shows in the "reports" counter.
        tcpdump.Signal(SIGINT);
        const auto stopAsked = std::chrono::steady_clock::now();
        nivlor.Signal(SIGTERM);
        // nivlor is waited for first so that stop_s does not include tcpdump's end, and the name
        // server stays up until then for lookups still under way. The limit is longer than Wait's
        // default because work left over at the signal counts into the stop. The outcome is kept,
        // since a second Wait on the same child would return -1.
        const bench::ChildOutcome nivlorEnd = nivlor.Wait(std::chrono::seconds(300));
        dStop = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAsked).count();
        // The script ends by itself only after a huge number of queries, so it is killed and its
        // status ignored. With no server started, both calls do nothing.
        nameServer.Signal(SIGKILL);
        nameServer.Wait();
        if (tcpdump.Wait().m_nStatus != 0 || nivlorEnd.m_nStatus != 0) {
            state.SkipWithError("tcpdump or nivlor did not end cleanly");
            return;
        }
        dTcpdump = NumberIn(strTcpdumpErr, R"((\d+) packets? captured)");
        dNivlor = NumberIn(strNivlorOut, R"(Capture ended: (\d+) frames analysed)");
        dNoRoom = NumberIn(strNivlorOut, R"((\d+) dropped by the kernel for want of buffer room)");
        dInterface = NumberIn(strNivlorOut, R"((\d+) dropped by the interface)");
        const std::vector<std::string> astrReported = ReportedScanners(strNivlorOut);
        nReports = astrReported.size();
        // Compares the whole lists, so a missing, extra or wrong address counts as well as a
        // swapped pair.
        nOutOfOrder += astrReported != astrScanners;
        nDiffering += dNivlor != dTcpdump || dNoRoom != 0 || dInterface != 0;
    }
    // Read once here, as the file still holds the last iteration's output.
    state.counters["sent"] = NumberIn(strReplayOut, R"(Actual: (\d+) packets)");
    state.counters["tcpdump_captured"] = dTcpdump;
    state.counters["nivlor_analysed"] = dNivlor;
    state.counters["nivlor_no_room"] = dNoRoom;
    state.counters["nivlor_interface_dropped"] = dInterface;
    state.counters["reports"] = static_cast<double>(nReports);
    state.counters["iterations_differing"] = nDiffering;
    state.counters["iterations_reports_not_in_frame_order"] = nOutOfOrder;
    state.counters["stop_s"] = dStop;
}
BENCHMARK(BM_LiveScansAgainstTcpdump)
    ->ArgName("name_server")
    ->Arg(static_cast<int>(NameServer::Unreachable))
    ->Arg(static_cast<int>(NameServer::AnswersAfter30Ms))
    ->Arg(static_cast<int>(NameServer::Silent))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// trafgen at full speed, 100-byte UDP datagrams of random data, with
// nivlor's ring at the argument's KiB (0: the default) and tcpdump's at its
// default beside it.
void BM_TrafgenAgainstTcpdump(benchmark::State& state) {
    constexpr int kFrames = 1 << 20;
    if (geteuid() != 0) {
        state.SkipWithError("needs root for network namespaces");
        return;
    }
    bench::CReplaySetUp& setUp = bench::GetReplaySetUp();
    CVethPair veth;
    if (!setUp.IsReady() || !veth.IsReady()) {
        state.SkipWithError("the registry or the veth pair could not be made");
        return;
    }
    const int nRingKiB = static_cast<int>(state.range(0));
    // Set before the loop starts any nivlor. The value stays in the profile after this function,
    // which is why it is written again after the loop.
    WriteProfileInt(kSectionAdvanced, kKeyCaptureBufferSize,
                    nRingKiB ? nRingKiB : kDefaultCaptureBufferSize);
    const std::string strConf = (setUp.Folder() / "udp100.cfg").string();
    // One 100-byte frame: 14 bytes of Ethernet header, 20 of IP, 8 of UDP and 58 random ones. The
    // lengths in it must agree with that: 0x56 is 86 = 20 + 8 + 58, and 0x42 is 66 = 8 + 58.
    // csumip covers bytes 14 to 33, the IP header, and has to be worked out per frame because two
    // bytes of the source address are random. The UDP checksum of zero means none was computed.
    std::ofstream(strConf) << "{ 0x02, 0x00, 0x5e, 0x10, 0x00, 0x01, 0x02, 0x00, 0x5e, 0x10, 0x00, "
                              "0x02, 0x08, 0x00, 0x45, 0x00, 0x00, 0x56, 0x00, 0x00, 0x00, 0x00, "
                              "0x40, 0x11, csumip(14, 33), 10, 9, drnd(2), 192, 168, 0, 7, "
                              "drnd(2), 0x00, 0x35, 0x00, 0x42, 0x00, 0x00, drnd(58) }\n";
    const std::string strNivlorOut = (setUp.Folder() / "nivlor-trafgen.out").string();
    const std::string strTcpdumpErr = (setUp.Folder() / "tcpdump-trafgen.err").string();
    double dTcpdump = 0, dNivlor = 0, dNoRoom = 0, dSeconds = 0;
    int nDiffering = 0;
    for (auto _ : state) {
        bench::CChildProcess tcpdump, nivlor, trafgen;
        tcpdump.Start({"tcpdump", "-n", "-i", kCaptureInterface, "-w", "/dev/null"}, "",
                      strTcpdumpErr, veth.Capture());
        nivlor.Start({bench::kNivlorProgram, "--console", "--interface", kCaptureInterface},
                     strNivlorOut, "", veth.Capture());
        if (!WaitForText(strTcpdumpErr, "listening on") ||
            !WaitForText(strNivlorOut, "Allocated 99072 bytes for buffer")) {
            state.SkipWithError("tcpdump or nivlor did not start capturing");
            // These exits use break where the other benchmarks return, so that the buffer size is
            // still put back below the loop.
            break;
        }
        std::this_thread::sleep_for(100ms);
        const auto start = std::chrono::steady_clock::now();
        trafgen.Start({"trafgen", "--dev", kSendInterface, "--conf", strConf, "--num",
                       std::to_string(kFrames), "--cpus", "1", "--no-sock-mem"},
                      "", "", veth.Send());
        if (trafgen.Wait().m_nStatus != 0) {
            state.SkipWithError("trafgen failed");
            break;
        }
        dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(dSeconds);
        std::this_thread::sleep_for(kSettleTime);
        tcpdump.Signal(SIGINT);
        nivlor.Signal(SIGTERM);
        if (tcpdump.Wait().m_nStatus != 0 || nivlor.Wait().m_nStatus != 0) {
            state.SkipWithError("tcpdump or nivlor did not end cleanly");
            break;
        }
        dTcpdump = NumberIn(strTcpdumpErr, R"((\d+) packets? captured)");
        dNivlor = NumberIn(strNivlorOut, R"(Capture ended: (\d+) frames analysed)");
        dNoRoom = NumberIn(strNivlorOut, R"((\d+) dropped by the kernel for want of buffer room)");
        // Only drops for want of room are looked at here; the interface's own count is not read.
        nDiffering += dNivlor != dTcpdump || dNoRoom != 0;
    }
    // Puts the default back, so that benchmarks run later do not inherit this ring size.
    WriteProfileInt(kSectionAdvanced, kKeyCaptureBufferSize, kDefaultCaptureBufferSize);
    state.counters["ring_kib"] = nRingKiB ? nRingKiB : kDefaultCaptureBufferSize;
    // The rate of the last iteration, trafgen's start-up included: 1048576 frames in 0.5 s give
    // 2097152.
    state.counters["frames_per_s"] = kFrames / dSeconds;
    state.counters["tcpdump_captured"] = dTcpdump;
    state.counters["nivlor_analysed"] = dNivlor;
    state.counters["nivlor_no_room"] = dNoRoom;
    state.counters["iterations_differing"] = nDiffering;
}
BENCHMARK(BM_TrafgenAgainstTcpdump)
    ->ArgName("ring_kib")
    ->Arg(0)
    ->Arg(1024)
    ->Arg(2048)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Seconds from the start until the file holds the text, looked at every
// millisecond for at most ten seconds; negative when it never came.
double SecondsUntilText(const std::chrono::steady_clock::time_point start,
                        const std::string& strPath, const std::string& strText) {
    // The clock is read after the text is found, so the result is late by up to one sleep and one
    // reading of the file. The start-up benchmark stores the result as it comes, so a text that
    // never came is a sample of -1 and sorts before the real times.
    for (int nTry = 0; nTry < 10000; ++nTry) {
        if (nivlor::test::ReadWholeFile(strPath).find(strText) != std::string::npos)
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::this_thread::sleep_for(1ms);
    }
    return -1;
}

// From the start to tcpdump's "listening on" and to nivlor's first line and
// its armed receive loop, on one interface, in turns.
void BM_StartUpAgainstTcpdump(benchmark::State& state) {
    if (geteuid() != 0) {
        state.SkipWithError("needs root for network namespaces");
        return;
    }
    bench::CReplaySetUp& setUp = bench::GetReplaySetUp();
    CVethPair veth;
    if (!setUp.IsReady() || !veth.IsReady()) {
        state.SkipWithError("the registry or the veth pair could not be made");
        return;
    }
    const std::string strNivlorOut = (setUp.Folder() / "nivlor-start.out").string();
    const std::string strTcpdumpErr = (setUp.Folder() / "tcpdump-start.err").string();
    std::vector<double> adTcpdump, adFirstLine, adMonitoring, adArmed;
    for (auto _ : state) {
        // Taking turns spreads any drift of the machine over both programs, and each is waited for
        // before the other starts, so they do not compete. Five turns give an odd number of
        // samples with a true middle one.
        for (int nTurn = 0; nTurn < 5; ++nTurn) {
            bench::CChildProcess tcpdump, nivlor;
            auto start = std::chrono::steady_clock::now();
            tcpdump.Start({"tcpdump", "-n", "-i", kCaptureInterface, "-w", "/dev/null"}, "",
                          strTcpdumpErr, veth.Capture());
            adTcpdump.push_back(SecondsUntilText(start, strTcpdumpErr, "listening on"));
            tcpdump.Signal(SIGINT);
            tcpdump.Wait();
            start = std::chrono::steady_clock::now();
            nivlor.Start({bench::kNivlorProgram, "--console", "--interface", kCaptureInterface},
                         strNivlorOut, "", veth.Capture());
            // The three calls share one start and one file, so the times add up from the start and
            // do not fall from one to the next. A newline stands for the first complete line,
            // whatever it says.
            adFirstLine.push_back(SecondsUntilText(start, strNivlorOut, "\n"));
            adMonitoring.push_back(
                SecondsUntilText(start, strNivlorOut, "Starting network monitoring"));
            adArmed.push_back(
                SecondsUntilText(start, strNivlorOut, "Allocated 99072 bytes for buffer"));
            nivlor.Signal(SIGTERM);
            nivlor.Wait();
        }
        // With five samples the middle index is 5 / 2 = 2, the third smallest.
        std::sort(adTcpdump.begin(), adTcpdump.end());
        state.SetIterationTime(adTcpdump[adTcpdump.size() / 2]);
    }
    // Takes its vector by value, so sorting leaves the caller's samples in their order, and turns
    // seconds into milliseconds. In the ratio below that factor cancels out.
    auto median = [](std::vector<double> ad) {
        std::sort(ad.begin(), ad.end());
        return ad[ad.size() / 2] * 1000;
    };
    state.counters["tcpdump_listening_ms"] = median(adTcpdump);
    state.counters["nivlor_first_line_ms"] = median(adFirstLine);
    state.counters["nivlor_monitoring_ms"] = median(adMonitoring);
    state.counters["nivlor_armed_ms"] = median(adArmed);
    state.counters["monitoring_per_tcpdump"] = median(adMonitoring) / median(adTcpdump);
}
// One iteration is enough, as the repetition is in the turns inside it; the time reported is
// tcpdump's median, with nivlor's in the counters.
BENCHMARK(BM_StartUpAgainstTcpdump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
