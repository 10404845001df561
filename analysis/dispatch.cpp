#include "analysis/dispatch.h"

#include "analysis/backorifice.h"
#include "analysis/decode.h"
#include "analysis/monitor_settings.h"
#include "analysis/netbus.h"
#include "analysis/port_scan.h"

#include <optional>

namespace nivlor {

std::atomic<std::uint32_t> g_nTotalPacketsProcessed{0};

void DispatchFrame(const std::uint8_t* pFrame, int nLength, IMainWindowHost& mainWindow) {
    g_nTotalPacketsProcessed.fetch_add(1, std::memory_order_relaxed);

    const std::optional<EthernetView> ethernet = DecodeEthernet(pFrame, nLength);
    if (!ethernet || ethernet->m_nKind != EtherKind::Ip)
        return;
    // Traffic between other stations, seen in promiscuous mode, is not ours to judge.
    if (ethernet->m_nDirection == FrameDirection::Other)
        return;
    const std::optional<IpView> ip = DecodeIp(*ethernet);
    if (!ip)
        return;

    // One copy per frame, taken only for a frame that reaches a detector, so
    // every detector judges it by the same settings.
    switch (ip->m_nProtocol) {
    case IpProtocolKind::Tcp:
        if (const std::optional<DecodedPacket> segment = DecodeTcp(*ip)) {
            const MonitorSettings settings = GetMonitorSettings(false);
            GetPortScanDetector().CheckSegment(*segment, settings, mainWindow);
            HandleNetBusSegment(*segment, mainWindow);
        }
        break;
    case IpProtocolKind::Udp:
        if (const std::optional<DecodedPacket> datagram = DecodeUdp(*ip))
            HandleBackOrificePacket(*datagram, GetMonitorSettings(false), mainWindow);
        break;
    case IpProtocolKind::Icmp:
    case IpProtocolKind::Other:
        break;
    }
}

} // namespace nivlor
