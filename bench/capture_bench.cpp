// The whole capture path in frames per second: a capture file of a million
// mixed frames replayed through the capture device, the receive loop, the
// dispatch and the detectors on the monitor thread. tcpdump reads the same
// file in the same run, so the counters give the ratio on this machine.
#include "analysis/dispatch.h"
#include "bench/child_process.h"
#include "capture/monitor_thread.h"
#include "host/main_window_host.h"
#include "platform/net/capture_device.h"
#include "platform/win32/registry.h"
#include "tests/support/frame_builder.h"
#include "tests/support/pcap_file.h"
#include "tests/support/quiet_host.h"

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

} // namespace
