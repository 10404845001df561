// Frames per second through DispatchFrame for a fixed mix of ordinary
// traffic: TCP set-up and data both ways, name-service datagrams (each one a
// Back Orifice key search), ARP, ICMP and broadcasts from other stations.
#include "analysis/decode.h"
#include "analysis/dispatch.h"
#include "app/main_window_host.h"

#include <arpa/inet.h>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace nivlor;
using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;

constexpr Mac kHost = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};
constexpr Mac kPeer = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x02};
constexpr Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

class CNullLogWindow : public ILogWindow {
public:
    int AppendLine(const std::string&) override { return 0; }
    void SetTopLine(int) override {}
    int GetLineCount() const override { return 0; }
    std::string GetLineText(int) const override { return ""; }
    void Clear() override {}
};

class CNullPrompts : public IPrompts {
public:
    MessageResult MessageBox(const std::string&, const std::string&, MessageButtons, MessageIcon,
                             bool) override {
        return MessageResult::Cancel;
    }
};

class CBenchHost : public IMainWindowHost {
public:
    ILogWindow& GetLogWindow() override { return m_log; }
    IPrompts& GetPrompts() override { return m_prompts; }
    bool IsHidden() const override { return false; }
    void NotifyAttack(const std::string&) override {}
    CEvent& GetStopEvent() override { return m_stopEvent; }
    std::string GetAdapterName() const override { return ""; }

private:
    CNullLogWindow m_log;
    CNullPrompts m_prompts;
    CEvent m_stopEvent;
};

void Put16(Bytes& bytes, int nValue) {
    bytes.push_back(static_cast<std::uint8_t>(nValue >> 8));
    bytes.push_back(static_cast<std::uint8_t>(nValue));
}

Bytes Frame(const Mac& destination, const Mac& source, int nEtherType, int nProtocol,
            const char* pszSource, const char* pszDestination, const Bytes& transport) {
    Bytes frame(destination.begin(), destination.end());
    frame.insert(frame.end(), source.begin(), source.end());
    Put16(frame, nEtherType);
    frame.push_back(0x45);
    frame.push_back(0);
    Put16(frame, 20 + static_cast<int>(transport.size()));
    Put16(frame, 0);
    Put16(frame, 0x4000);
    frame.push_back(64);
    frame.push_back(static_cast<std::uint8_t>(nProtocol));
    Put16(frame, 0);
    std::uint8_t abAddress[4];
    inet_pton(AF_INET, pszSource, abAddress);
    frame.insert(frame.end(), abAddress, abAddress + 4);
    inet_pton(AF_INET, pszDestination, abAddress);
    frame.insert(frame.end(), abAddress, abAddress + 4);
    frame.insert(frame.end(), transport.begin(), transport.end());
    if (frame.size() < 60)
        frame.resize(60, 0);
    return frame;
}

Bytes Tcp(int nSource, int nDestination, std::uint8_t byFlags, std::size_t nData) {
    Bytes segment;
    Put16(segment, nSource);
    Put16(segment, nDestination);
    segment.insert(segment.end(), 8, 0);
    segment.push_back(0x50);
    segment.push_back(byFlags);
    segment.insert(segment.end(), 6, 0);
    for (std::size_t i = 0; i < nData; ++i)
        segment.push_back(static_cast<std::uint8_t>('a' + i % 26));
    return segment;
}

Bytes Udp(int nSource, int nDestination, std::size_t nData) {
    Bytes datagram;
    Put16(datagram, nSource);
    Put16(datagram, nDestination);
    Put16(datagram, 8 + static_cast<int>(nData));
    Put16(datagram, 0);
    for (std::size_t i = 0; i < nData; ++i)
        datagram.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return datagram;
}

std::vector<Bytes> TrafficMix() {
    const char* pszHost = "192.168.0.2";
    const char* pszPeer = "192.168.0.7";
    return {
        // A connection opened, accepted and carrying data both ways.
        Frame(kHost, kPeer, 0x0800, 6, pszPeer, pszHost, Tcp(1042, 80, 0x02, 0)),
        Frame(kPeer, kHost, 0x0800, 6, pszHost, pszPeer, Tcp(80, 1042, 0x12, 0)),
        Frame(kHost, kPeer, 0x0800, 6, pszPeer, pszHost, Tcp(1042, 80, 0x18, 400)),
        Frame(kPeer, kHost, 0x0800, 6, pszHost, pszPeer, Tcp(80, 1042, 0x18, 1460)),
        Frame(kHost, kPeer, 0x0800, 6, pszPeer, pszHost, Tcp(1042, 80, 0x10, 0)),
        // Name service both ways.
        Frame(kPeer, kHost, 0x0800, 17, pszHost, pszPeer, Udp(1053, 53, 32)),
        Frame(kHost, kPeer, 0x0800, 17, pszPeer, pszHost, Udp(53, 1053, 120)),
        // Dropped before any detector.
        Frame(kHost, kPeer, 0x0806, 0, pszPeer, pszHost, {}),
        Frame(kHost, kPeer, 0x0800, 1, pszPeer, pszHost, Bytes(40, 8)),
        Frame(kBroadcast, kPeer, 0x0800, 17, pszPeer, "192.168.0.255", Udp(137, 137, 50)),
    };
}

void BM_DispatchFrame(benchmark::State& state) {
    SetHostMacAddress(kHost);
    CBenchHost host;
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
