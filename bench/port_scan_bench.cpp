// The port-scan detector under a SYN flood from spoofed addresses: the cost of
// a segment must not grow with the requests still waiting, and the waiting
// requests must stay bounded however many arrive.
#include "analysis/port_scan.h"
#include "tests/support/test_host.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <cstdint>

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

BENCHMARK(BM_PortScan_OtherSegment)->Arg(1000)->Arg(1000000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PortScan_AnsweredSpoofedSyn)->Arg(1000)->Arg(1000000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PortScan_UnansweredSpoofedSyn)->Arg(1000000)->Unit(benchmark::kNanosecond);

} // namespace
