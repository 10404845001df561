// Live capture at line rate against tcpdump on the same stream: a veth pair
// between two network namespaces the benchmark makes, tcpreplay sending the
// million-datagram capture at top speed from one end, and at the other end
// `nivlor --console --interface` and `tcpdump -i ... -w /dev/null` capturing
// at once. The counters give what tcpdump says it captured, what nivlor says
// it analysed, and nivlor's drops. Needs root, tcpdump and tcpreplay.
#include "bench/child_process.h"
#include "bench/replay_set_up.h"
#include "tests/support/text_file.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace nivlor;
using namespace std::chrono_literals;

constexpr const char* kCaptureInterface = "nvbc0";
constexpr const char* kSendInterface = "nvbs0";
// After tcpreplay ends: time for both capturers to empty their buffers.
constexpr auto kSettleTime = 1s;

bool Run(std::vector<std::string> astrArgv) {
    return bench::RunChild(std::move(astrArgv)).m_nStatus == 0;
}

// Two namespaces joined by a veth pair, without IPv6 so that the link sends
// nothing of its own; removed at the end.
class CVethPair {
public:
    CVethPair()
        : m_strCapture("nivlor-bench-cap-" + std::to_string(getpid())),
          m_strSend("nivlor-bench-send-" + std::to_string(getpid())) {
        m_bReady =
            Run({"ip", "netns", "add", m_strCapture}) && Run({"ip", "netns", "add", m_strSend});
        for (const std::string& strNamespace : {m_strCapture, m_strSend})
            for (const char* pszKey :
                 {"net.ipv6.conf.all.disable_ipv6=1", "net.ipv6.conf.default.disable_ipv6=1"})
                m_bReady =
                    m_bReady && Run({"ip", "netns", "exec", strNamespace, "sysctl", "-qw", pszKey});
        m_bReady = m_bReady &&
                   Run({"ip", "-n", m_strCapture, "link", "add", kCaptureInterface, "address",
                        bench::kHostMacText, "type", "veth", "peer", "name", kSendInterface,
                        "netns", m_strSend}) &&
                   Run({"ip", "-n", m_strCapture, "link", "set", kCaptureInterface, "up"}) &&
                   Run({"ip", "-n", m_strSend, "link", "set", kSendInterface, "up"});
    }
    ~CVethPair() {
        Run({"ip", "netns", "del", m_strCapture});
        Run({"ip", "netns", "del", m_strSend});
    }
    CVethPair(const CVethPair&) = delete;
    CVethPair& operator=(const CVethPair&) = delete;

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
    for (int nTry = 0; nTry < 1000; ++nTry) {
        if (nivlor::test::ReadWholeFile(strPath).find(strText) != std::string::npos)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The first number the pattern's group catches in the file, or -1.
double NumberIn(const std::string& strPath, const char* pszPattern) {
    std::smatch match;
    const std::string strText = nivlor::test::ReadWholeFile(strPath);
    return std::regex_search(strText, match, std::regex(pszPattern)) ? std::stod(match[1]) : -1;
}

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
    const std::string strNivlorOut = (setUp.Folder() / "nivlor.out").string();
    const std::string strTcpdumpErr = (setUp.Folder() / "tcpdump.err").string();
    const std::string strReplayOut = (setUp.Folder() / "tcpreplay.out").string();
    double dSent = 0, dTcpdump = 0, dNivlor = 0, dNoRoom = 0, dInterface = 0;
    int nDiffering = 0; // iterations in which nivlor's count was not tcpdump's or it dropped
    for (auto _ : state) {
        bench::CChildProcess tcpdump, nivlor, replay;
        tcpdump.Start({"tcpdump", "-n", "-i", kCaptureInterface, "-w", "/dev/null"}, "",
                      strTcpdumpErr, veth.Capture());
        nivlor.Start({bench::kNivlorProgram, "--console", "--interface", kCaptureInterface},
                     strNivlorOut, "", veth.Capture());
        if (!WaitForText(strTcpdumpErr, "listening on") ||
            !WaitForText(strNivlorOut, "Allocated 99072 bytes for buffer")) {
            state.SkipWithError("tcpdump or nivlor did not start capturing");
            return;
        }
        std::this_thread::sleep_for(100ms); // the receive loop's first wait
        const auto start = std::chrono::steady_clock::now();
        replay.Start({"tcpreplay", "-i", kSendInterface, "--topspeed", setUp.Pcap()}, strReplayOut,
                     "", veth.Send());
        if (replay.Wait().m_nStatus != 0) {
            state.SkipWithError("tcpreplay failed");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::this_thread::sleep_for(kSettleTime);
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
        nDiffering += dNivlor != dTcpdump || dNoRoom != 0 || dInterface != 0;
    }
    // The last iteration's counts, and how many iterations fell short.
    state.counters["sent"] = dSent;
    state.counters["tcpdump_captured"] = dTcpdump;
    state.counters["nivlor_analysed"] = dNivlor;
    state.counters["nivlor_no_room"] = dNoRoom;
    state.counters["nivlor_interface_dropped"] = dInterface;
    state.counters["analysed_minus_tcpdump"] = dNivlor - dTcpdump;
    state.counters["iterations_differing"] = nDiffering;
}
BENCHMARK(BM_LiveAgainstTcpdump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
