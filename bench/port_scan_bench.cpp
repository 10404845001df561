// The port-scan detector under a SYN flood from spoofed addresses: the cost of
// a segment must not grow with the requests still waiting, and the waiting
// requests must stay bounded however many arrive. The hard case is a million
// SYNs from random addresses and ports with the table full, on its own and
// through the whole program against tcpdump reading the same frames.
#include "analysis/port_scan.h"
#include "bench/child_process.h"
#include "bench/replay_set_up.h"
#include "tests/support/frame_builder.h"
#include "tests/support/pcap_file.h"
#include "tests/support/test_host.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using nivlor::CPortScanDetector;
using nivlor::DecodedPacket;
using nivlor::FrameDirection;

constexpr std::uint32_t kLocalAddress = 0x0A000001; // 10.0.0.1

DecodedPacket Segment(FrameDirection nDirection, std::uint32_t dwSource, int nSourcePort,
                      std::uint32_t dwDestination, int nDestinationPort, std::uint8_t byFlags) {
    DecodedPacket packet{};
    packet.m_nDirection = nDirection;
    packet.m_dwSourceAddress = htonl(dwSource);
    packet.m_dwDestinationAddress = htonl(dwDestination);
    packet.m_nSourcePort = nSourcePort;
    packet.m_nDestinationPort = nDestinationPort;
    packet.m_byTcpFlags = byFlags;
    packet.m_nDataLength = 6;
    return packet;
}

// The n-th spoofed source, 11.0.0.0 onwards: a new endpoint for every n.
std::uint32_t SpoofedAddress(std::uint32_t n) {
    return htonl(0x0B000000u + (n & 0x00FFFFFFu));
}

// The dispatcher hands every segment a copy of the settings; none here.
const nivlor::MonitorSettings kNoSafePorts{};

// Segments are large records: each benchmark builds its two once and only
// changes the remote address.
const DecodedPacket kSyn = Segment(FrameDirection::ToHost, 0, 1024, kLocalAddress, 80, 0x02);
const DecodedPacket kSynAck = Segment(FrameDirection::FromHost, kLocalAddress, 80, 0, 1024, 0x12);

// Feeds range(0) distinct requests that are never answered.
std::uint32_t Flood(benchmark::State& state, CPortScanDetector& detector,
                    nivlor::IMainWindowHost& host) {
    const auto nCount = static_cast<std::uint32_t>(state.range(0));
    DecodedPacket syn = kSyn;
    for (std::uint32_t n = 0; n < nCount; ++n) {
        syn.m_dwSourceAddress = SpoofedAddress(n);
        detector.CheckSegment(syn, kNoSafePorts, host);
    }
    return nCount;
}

void ReportCounters(benchmark::State& state, const CPortScanDetector& detector,
                    std::int64_t nSegmentsPerIteration) {
    state.counters["pending"] = static_cast<double>(detector.GetPendingCount());
    state.counters["per_segment"] =
        benchmark::Counter(static_cast<double>(state.iterations() * nSegmentsPerIteration),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Ordinary traffic of an established connection while the flood waits.
void BM_PortScan_OtherSegment(benchmark::State& state) {
    nivlor::test::CTestHost host;
    CPortScanDetector detector;
    Flood(state, detector, host);
    const DecodedPacket ack =
        Segment(FrameDirection::ToHost, 0x0A000002, 40000, kLocalAddress, 22, 0x10);
    for (auto _ : state)
        detector.CheckSegment(ack, kNoSafePorts, host);
    ReportCounters(state, detector, 1);
}

// One more spoofed request and this computer's SYN/ACK that answers it, so
// the number waiting stays where the flood left it.
void BM_PortScan_AnsweredSpoofedSyn(benchmark::State& state) {
    nivlor::test::CTestHost host;
    CPortScanDetector detector;
    std::uint32_t n = Flood(state, detector, host);
    DecodedPacket syn = kSyn;
    DecodedPacket synAck = kSynAck;
    for (auto _ : state) {
        syn.m_dwSourceAddress = synAck.m_dwDestinationAddress = SpoofedAddress(n++);
        detector.CheckSegment(syn, kNoSafePorts, host);
        detector.CheckSegment(synAck, kNoSafePorts, host);
    }
    ReportCounters(state, detector, 2);
}

// The flood goes on: at the bound every new request pushes out the oldest.
void BM_PortScan_UnansweredSpoofedSyn(benchmark::State& state) {
    nivlor::test::CTestHost host;
    CPortScanDetector detector;
    std::uint32_t n = Flood(state, detector, host);
    DecodedPacket syn = kSyn;
    for (auto _ : state) {
        syn.m_dwSourceAddress = SpoofedAddress(n++);
        detector.CheckSegment(syn, kNoSafePorts, host);
    }
    ReportCounters(state, detector, 1);
}

// A remote endpoint in network order, as the decoder hands it over.
struct RemoteEndpoint {
    std::uint32_t m_dwAddress;
    int m_nPort;
};

constexpr std::size_t kRandomSyns = 1000000;

// The million random sources, the same in every run.
const std::vector<RemoteEndpoint>& RandomSources() {
    static const std::vector<RemoteEndpoint> sources = [] {
        std::mt19937 random(20240611u);
        std::vector<RemoteEndpoint> endpoints(kRandomSyns);
        for (RemoteEndpoint& endpoint : endpoints) {
            endpoint.m_dwAddress = static_cast<std::uint32_t>(random());
            endpoint.m_nPort = static_cast<int>(random() & 0xFFFFu);
        }
        return endpoints;
    }();
    return sources;
}

// Each iteration is the million random SYNs, the table full before the first,
// so every one of them pushes out the oldest request.
void BM_PortScan_RandomSynFullTable(benchmark::State& state) {
    nivlor::test::CTestHost host;
    CPortScanDetector detector;
    const std::vector<RemoteEndpoint>& sources = RandomSources();
    DecodedPacket syn = kSyn;
    for (std::size_t i = sources.size() - CPortScanDetector::kMaxPendingRequests;
         i < sources.size(); ++i) {
        syn.m_dwSourceAddress = sources[i].m_dwAddress;
        syn.m_nSourcePort = sources[i].m_nPort;
        detector.CheckSegment(syn, kNoSafePorts, host);
    }
    for (auto _ : state) {
        for (const RemoteEndpoint& source : sources) {
            syn.m_dwSourceAddress = source.m_dwAddress;
            syn.m_nSourcePort = source.m_nPort;
            detector.CheckSegment(syn, kNoSafePorts, host);
        }
    }
    ReportCounters(state, detector, static_cast<std::int64_t>(sources.size()));
}

// The million random SYNs as frames to this computer, in a file beside the
// replay set-up's registry.
std::string RandomSynPcap() {
    static const std::string strPath = [] {
        const std::string strFile =
            (nivlor::bench::GetReplaySetUp().Folder() / "random_syn.pcap").string();
        nivlor::test::CPcapWriter writer(strFile);
        if (!writer.IsOpen())
            return std::string();
        for (const RemoteEndpoint& source : RandomSources()) {
            char szAddress[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &source.m_dwAddress, szAddress, sizeof szAddress);
            writer.Write(nivlor::test::PaddedToMinimum(
                nivlor::test::TcpFrame(nivlor::test::kHostMac, nivlor::test::kPeerMac, szAddress,
                                       source.m_nPort, "192.168.0.2", 80, 0x02)));
        }
        return strFile;
    }();
    return strPath;
}

// `nivlor --console --pcap` and `tcpdump -r FILE -w /dev/null` on the random
// SYNs; the counters give the processor time per frame of each and their ratio.
void BM_PortScan_RandomSynAgainstTcpdump(benchmark::State& state) {
    nivlor::bench::CReplaySetUp& setUp = nivlor::bench::GetReplaySetUp();
    const std::string strPcap = setUp.IsReady() ? RandomSynPcap() : std::string();
    if (strPcap.empty()) {
        state.SkipWithError("the capture file or the registry could not be made");
        return;
    }
    const std::vector<std::string> astrNivlor = {
        nivlor::bench::kNivlorProgram, "--console", "--pcap", strPcap, "--mac",
        nivlor::bench::kHostMacText};
    const std::vector<std::string> astrTcpdump = {"tcpdump", "-r", strPcap, "-w", "/dev/null"};
    double dNivlorCpu = 0, dTcpdumpCpu = 0;
    for (auto _ : state) {
        const nivlor::bench::ChildOutcome nivlorRun = nivlor::bench::RunChild(astrNivlor);
        const nivlor::bench::ChildOutcome tcpdumpRun = nivlor::bench::RunChild(astrTcpdump);
        if (nivlorRun.m_nStatus != 0 || tcpdumpRun.m_nStatus != 0) {
            state.SkipWithError("nivlor or tcpdump failed");
            return;
        }
        state.SetIterationTime(nivlorRun.m_dWallSeconds);
        dNivlorCpu += nivlorRun.m_dCpuSeconds;
        dTcpdumpCpu += tcpdumpRun.m_dCpuSeconds;
    }
    const double dFrames = static_cast<double>(state.iterations()) * kRandomSyns;
    state.counters["nivlor_cpu_us_per_frame"] = dNivlorCpu * 1e6 / dFrames;
    state.counters["tcpdump_cpu_us_per_frame"] = dTcpdumpCpu * 1e6 / dFrames;
    state.counters["cpu_ratio"] = dNivlorCpu / dTcpdumpCpu;
}

BENCHMARK(BM_PortScan_OtherSegment)->Arg(1000)->Arg(1000000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PortScan_AnsweredSpoofedSyn)->Arg(1000)->Arg(1000000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PortScan_UnansweredSpoofedSyn)->Arg(1000000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PortScan_RandomSynFullTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PortScan_RandomSynAgainstTcpdump)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace
