// The whole capture path in frames per second: a capture file of a million
// mixed frames replayed through the capture device, the receive loop, the
// dispatch and the detectors on the monitor thread. tcpdump reads the same
// file in the same run, so the counters give the ratio on this machine.
// Then the whole program against tcpdump, in alternating pairs inside a
// network namespace with only loopback (down, so look-ups fail at once): a
// million datagrams of random data from as many addresses, and a hundred
// thousand Back Orifice pings from distinct addresses.
#include "analysis/dispatch.h"
#include "bench/child_process.h"
#include "bench/replay_set_up.h"
#include "capture/monitor_thread.h"
#include "host/main_window_host.h"
#include "platform/net/capture_device.h"
#include "platform/win32/registry.h"
#include "tests/support/frame_builder.h"
#include "tests/support/pcap_file.h"
#include "tests/support/quiet_host.h"
#include "tests/support/text_file.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace nivlor;
namespace fs = std::filesystem;
using test::Bytes;
using test::kHostMac;
using test::kPeerMac;
using test::kThirdMac;

constexpr std::size_t kFrameCount = 1 << 20;

// Ordinary traffic of a small office: connections set up and carrying data
// both ways, name service (each datagram a Back Orifice key search), ARP,
// ICMP, broadcasts and frames between other stations. No attack, so no
// report looks up a name or writes the log file.
std::vector<Bytes> TrafficMix(int nVariant) {
    using test::EthernetFrame;
    using test::PaddedToMinimum;
    using test::TcpFrame;
    using test::UdpFrame;
    const int nPort = 1024 + nVariant % 30000;
    return {
        PaddedToMinimum(
            TcpFrame(kHostMac, kPeerMac, "192.168.0.7", nPort, "192.168.0.2", 80, 0x02)),
        PaddedToMinimum(
            TcpFrame(kPeerMac, kHostMac, "192.168.0.2", 80, "192.168.0.7", nPort, 0x12)),
        TcpFrame(kHostMac, kPeerMac, "192.168.0.7", nPort, "192.168.0.2", 80, 0x18,
                 Bytes(400, 'g')),
        TcpFrame(kPeerMac, kHostMac, "192.168.0.2", 80, "192.168.0.7", nPort, 0x18,
                 Bytes(1460, 'h')),
        PaddedToMinimum(
            TcpFrame(kHostMac, kPeerMac, "192.168.0.7", nPort, "192.168.0.2", 80, 0x10)),
        UdpFrame(kPeerMac, kHostMac, "192.168.0.2", 1053, "192.168.0.1", 53, Bytes(32, 0x21)),
        UdpFrame(kHostMac, kPeerMac, "192.168.0.1", 53, "192.168.0.2", 1053, Bytes(120, 0x43)),
        PaddedToMinimum(EthernetFrame(test::kBroadcastMac, kPeerMac, 0x0806, Bytes(28, 0))),
        EthernetFrame(kHostMac, kPeerMac, 0x0800,
                      test::Ipv4Packet(1, "192.168.0.7", "192.168.0.2", Bytes(40, 8))),
        UdpFrame(test::kBroadcastMac, kPeerMac, "192.168.0.7", 137, "192.168.0.255", 137,
                 Bytes(50, 0x20)),
        TcpFrame(kThirdMac, kPeerMac, "192.168.0.7", 445, "192.168.0.9", nPort, 0x18,
                 Bytes(200, 's')),
    };
}

// The capture file, written once per run and removed at the end.
class CBenchCapture {
public:
    CBenchCapture() {
        char szFolder[] = "/tmp/nivlor-bench-XXXXXX";
        if (!mkdtemp(szFolder))
            return;
        m_folder = szFolder;
        setenv("NIVLOR_REGISTRY", (m_folder / "registry.db").c_str(), 1);
        OpenRegistryStore((m_folder / "registry.db").string());
        m_strPath = (m_folder / "mixed.pcap").string();
        test::CPcapWriter writer(m_strPath);
        for (int nVariant = 0; m_nFrames < kFrameCount; ++nVariant)
            for (const Bytes& frame : TrafficMix(nVariant)) {
                if (m_nFrames == kFrameCount)
                    break;
                writer.Write(frame);
                ++m_nFrames;
            }
    }
    ~CBenchCapture() {
        CloseRegistryStore();
        std::error_code ignored;
        if (!m_folder.empty())
            fs::remove_all(m_folder, ignored);
    }
    const std::string& Path() const { return m_strPath; }
    std::size_t Frames() const { return m_nFrames; }

private:
    fs::path m_folder;
    std::string m_strPath;
    std::size_t m_nFrames = 0;
};

CBenchCapture& Capture() {
    static CBenchCapture capture;
    return capture;
}

// Seconds that the command takes, its output thrown away; negative when it failed.
double TimeCommand(std::vector<std::string> astrArgv) {
    const bench::ChildOutcome outcome = bench::RunChild(std::move(astrArgv));
    return outcome.m_nStatus == 0 ? outcome.m_dWallSeconds : -1;
}

void BM_CapturePath(benchmark::State& state) {
    CBenchCapture& capture = Capture();
    const std::array<BYTE, 6> mac = kHostMac;
    double dSeconds = 0;
    for (auto _ : state) {
        test::CQuietHost host(false, "0000");
        CaptureOpenError error;
        std::unique_ptr<CPcapCaptureDevice> pDevice =
            CPcapCaptureDevice::OpenFile(capture.Path(), mac, error);
        if (!pDevice) {
            state.SkipWithError(error.m_strAdvice.c_str());
            return;
        }
        pDevice->EndReceivingAtEndOfInput();
        auto pShared = std::make_shared<std::unique_ptr<CPcapCaptureDevice>>(std::move(pDevice));
        const std::uint32_t nBefore = g_nTotalPacketsProcessed;
        const auto start = std::chrono::steady_clock::now();
        MonitorThreadProc(host, [pShared](CaptureOpenError&) -> std::unique_ptr<ICaptureDevice> {
            return std::move(*pShared);
        });
        const double dRun =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(dRun);
        dSeconds += dRun;
        if (g_nTotalPacketsProcessed - nBefore != capture.Frames()) {
            state.SkipWithError("not every frame reached the dispatch");
            return;
        }
    }
    const double dFrames = static_cast<double>(capture.Frames());
    const double dNivlor = dFrames * static_cast<double>(state.iterations()) / dSeconds;
    state.counters["frames"] = dFrames;
    state.counters["nivlor_fps"] = dNivlor;
    const double dCopy = TimeCommand({"tcpdump", "-r", capture.Path(), "-w", "/dev/null"});
    const double dPrint = TimeCommand({"tcpdump", "-n", "-r", capture.Path()});
    if (dCopy > 0) {
        state.counters["tcpdump_copy_fps"] = dFrames / dCopy;
        state.counters["nivlor_per_tcpdump_copy"] = dNivlor / (dFrames / dCopy);
    }
    if (dPrint > 0) {
        state.counters["tcpdump_print_fps"] = dFrames / dPrint;
        state.counters["nivlor_per_tcpdump_print"] = dNivlor / (dFrames / dPrint);
    }
}
BENCHMARK(BM_CapturePath)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A network namespace with nothing but its loopback, removed at the end.
class CLoopbackOnlyNamespace {
public:
    CLoopbackOnlyNamespace() : m_strName("nivlor-bench-lo-" + std::to_string(getpid())) {
        m_bReady = bench::RunChild({"ip", "netns", "add", m_strName}).m_nStatus == 0;
    }
    ~CLoopbackOnlyNamespace() { bench::RunChild({"ip", "netns", "del", m_strName}); }
    CLoopbackOnlyNamespace(const CLoopbackOnlyNamespace&) = delete;
    CLoopbackOnlyNamespace& operator=(const CLoopbackOnlyNamespace&) = delete;
    bool IsReady() const { return m_bReady; }
    const std::string& Name() const { return m_strName; }

private:
    std::string m_strName;
    bool m_bReady = false;
};

double Median(std::vector<double> adValues) {
    if (adValues.empty())
        return -1;
    std::sort(adValues.begin(), adValues.end());
    const std::size_t nMiddle = adValues.size() / 2;
    return adValues.size() % 2 ? adValues[nMiddle]
                               : (adValues[nMiddle - 1] + adValues[nMiddle]) / 2;
}

constexpr int kPairs = 7;

// nivlor --console --pcap and tcpdump -r FILE -w /dev/null on one file, in
// pairs whose order alternates, so a machine that grows busier or quieter
// favours neither. Counters: medians of both and of the pairs' ratios.
void ReplayPairs(benchmark::State& state, const std::string& strPcap, const std::string& strOut) {
    if (geteuid() != 0) {
        state.SkipWithError("needs root for a network namespace");
        return;
    }
    CLoopbackOnlyNamespace isolated;
    if (!isolated.IsReady()) {
        state.SkipWithError("no network namespace");
        return;
    }
    std::vector<double> adNivlor, adTcpdump, adRatio, adNivlorCpu, adTcpdumpCpu, adCpuRatio;
    for (auto _ : state) {
        for (int nPair = 0; nPair < kPairs; ++nPair) {
            bench::ChildOutcome nivlor, tcpdump;
            for (int nTurn = 0; nTurn < 2; ++nTurn) {
                bench::CChildProcess child;
                const bool bNivlor = (nTurn == 0) == (nPair % 2 == 0);
                if (bNivlor)
                    child.Start({bench::kNivlorProgram, "--console", "--pcap", strPcap, "--mac",
                                 bench::kHostMacText},
                                strOut, "", isolated.Name());
                else
                    child.Start({"tcpdump", "-r", strPcap, "-w", "/dev/null"}, "", "",
                                isolated.Name());
                (bNivlor ? nivlor : tcpdump) = child.Wait(std::chrono::seconds(600));
            }
            if (nivlor.m_nStatus != 0 || tcpdump.m_nStatus != 0) {
                state.SkipWithError("nivlor or tcpdump failed");
                return;
            }
            adNivlor.push_back(nivlor.m_dWallSeconds);
            adTcpdump.push_back(tcpdump.m_dWallSeconds);
            adRatio.push_back(nivlor.m_dWallSeconds / tcpdump.m_dWallSeconds);
            adNivlorCpu.push_back(nivlor.m_dCpuSeconds);
            adTcpdumpCpu.push_back(tcpdump.m_dCpuSeconds);
            adCpuRatio.push_back(nivlor.m_dCpuSeconds / std::max(tcpdump.m_dCpuSeconds, 1e-3));
        }
        state.SetIterationTime(Median(adNivlor));
    }
    state.counters["nivlor_s"] = Median(adNivlor);
    state.counters["tcpdump_s"] = Median(adTcpdump);
    state.counters["median_ratio"] = Median(adRatio);
    state.counters["worst_ratio"] = *std::max_element(adRatio.begin(), adRatio.end());
    state.counters["nivlor_cpu_s"] = Median(adNivlorCpu);
    state.counters["tcpdump_cpu_s"] = Median(adTcpdumpCpu);
    state.counters["median_cpu_ratio"] = Median(adCpuRatio);
}

void BM_RandomUdpReplayAgainstTcpdump(benchmark::State& state) {
    bench::CReplaySetUp& setUp = bench::GetReplaySetUp();
    const std::string strPcap = (setUp.Folder() / "random-udp.pcap").string();
    if (!setUp.IsReady() || bench::WriteRandomUdpCapture(strPcap, 1000000, 0).size() != 0 ||
        !fs::exists(strPcap)) {
        state.SkipWithError("the capture file could not be made");
        return;
    }
    ReplayPairs(state, strPcap, (setUp.Folder() / "replay.out").string());
    state.counters["frames"] = 1000000;
}
BENCHMARK(BM_RandomUdpReplayAgainstTcpdump)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_BoPingsAgainstTcpdump(benchmark::State& state) {
    constexpr std::size_t kPings = 100000;
    bench::CReplaySetUp& setUp = bench::GetReplaySetUp();
    const std::string strPcap = (setUp.Folder() / "bo-pings.pcap").string();
    if (!setUp.IsReady() || !bench::WriteBoPingCapture(strPcap, kPings)) {
        state.SkipWithError("the capture file could not be made");
        return;
    }
    const std::string strOut = (setUp.Folder() / "pings.out").string();
    ReplayPairs(state, strPcap, strOut);
    // Reports the window shows of the last run (a flood holds some back).
    const std::string strText = test::ReadWholeFile(strOut);
    std::size_t nReports = 0;
    for (std::size_t n = strText.find("Type of attack: Back Orifice"); n != std::string::npos;
         n = strText.find("Type of attack: Back Orifice", n + 1))
        ++nReports;
    state.counters["pings"] = kPings;
    state.counters["reports_shown"] = static_cast<double>(nReports);
}
BENCHMARK(BM_BoPingsAgainstTcpdump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
