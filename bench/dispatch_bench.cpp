// Frames per second through DispatchFrame for a fixed mix of ordinary
// traffic: TCP set-up and data both ways, name-service datagrams (each one a
// Back Orifice key search), ARP, ICMP and broadcasts from other stations.
#include "analysis/decode.h"
#include "analysis/dispatch.h"
#include "tests/support/frame_builder.h"
#include "tests/support/quiet_host.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

using namespace nivlor;
using test::Bytes;
using test::kBroadcastMac;
using test::kHostMac;
using test::kPeerMac;

// Payloads that are not one byte repeated, as data on a line seldom is.
Bytes Letters(std::size_t nData) {
    Bytes data;
    for (std::size_t i = 0; i < nData; ++i)
        data.push_back(static_cast<std::uint8_t>('a' + i % 26));
    return data;
}

Bytes Mixed(std::size_t nData) {
    Bytes data;
    for (std::size_t i = 0; i < nData; ++i)
        data.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return data;
}

std::vector<Bytes> TrafficMix() {
    using test::EthernetFrame;
    using test::Ipv4Packet;
    using test::PaddedToMinimum;
    using test::TcpFrame;
    using test::UdpFrame;
    const char* pszHost = "192.168.0.2";
    const char* pszPeer = "192.168.0.7";
    return {
        // A connection opened, accepted and carrying data both ways.
        PaddedToMinimum(TcpFrame(kHostMac, kPeerMac, pszPeer, 1042, pszHost, 80, 0x02)),
        PaddedToMinimum(TcpFrame(kPeerMac, kHostMac, pszHost, 80, pszPeer, 1042, 0x12)),
        TcpFrame(kHostMac, kPeerMac, pszPeer, 1042, pszHost, 80, 0x18, Letters(400)),
        TcpFrame(kPeerMac, kHostMac, pszHost, 80, pszPeer, 1042, 0x18, Letters(1460)),
        PaddedToMinimum(TcpFrame(kHostMac, kPeerMac, pszPeer, 1042, pszHost, 80, 0x10)),
        // Name service both ways.
        UdpFrame(kPeerMac, kHostMac, pszHost, 1053, pszPeer, 53, Mixed(32)),
        UdpFrame(kHostMac, kPeerMac, pszPeer, 53, pszHost, 1053, Mixed(120)),
        // Dropped before any detector.
        PaddedToMinimum(EthernetFrame(kHostMac, kPeerMac, 0x0806, Bytes(28, 0))),
        EthernetFrame(kHostMac, kPeerMac, 0x0800, Ipv4Packet(1, pszPeer, pszHost, Bytes(40, 8))),
        UdpFrame(kBroadcastMac, kPeerMac, pszPeer, 137, "192.168.0.255", 137, Mixed(50)),
    };
}

void BM_DispatchFrame(benchmark::State& state) {
    SetHostMacAddress(kHostMac);
    test::CQuietHost host;
    const std::vector<Bytes> frames = TrafficMix();
    // The first datagram builds the Back Orifice key table; keep that out of the timing.
    for (const Bytes& frame : frames)
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), host);
    std::size_t nNext = 0;
    for (auto _ : state) {
        const Bytes& frame = frames[nNext];
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), host);
        nNext = nNext + 1 == frames.size() ? 0 : nNext + 1;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DispatchFrame);

} // namespace
