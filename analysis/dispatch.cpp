#include "analysis/dispatch.h"

#include "analysis/backorifice.h"
#include "analysis/decode.h"
#include "analysis/monitor_settings.h"
#include "analysis/netbus.h"
#include "analysis/port_scan.h"
#include "analysis/unheld_bytes.h"

namespace nivlor {

std::atomic<std::uint32_t> g_nTotalPacketsProcessed{0};

void DispatchFrame(const std::uint8_t* pFrame, int nLength, IMainWindowHost& mainWindow) {
    // A plain counter, as the status bar expects: only this thread counts, so
    // no locked instruction is spent on it.
    g_nTotalPacketsProcessed.store(g_nTotalPacketsProcessed.load(std::memory_order_relaxed) + 1,
                                   std::memory_order_relaxed);

    // Not cleared: each decoder writes only what the view then holds. The
    // marks go before the views do (declared after them).
    EthernetView ethernet;
    IpView ip;
    DecodedPacket packet;
    CUnheldBytesMark ethernetMark, ipMark, packetMark;

    if (!DecodeEthernet(pFrame, nLength, ethernet) || ethernet.m_nKind != EtherKind::Ip)
        return;
    // Traffic between other stations, seen in promiscuous mode, is not ours to judge.
    if (ethernet.m_nDirection == FrameDirection::Other)
        return;
    ethernetMark.Mark(ethernet.m_abPayload, ethernet.m_nPayloadLength);
    if (!DecodeIp(ethernet, ip))
        return;
    ipMark.Mark(ip.m_abPayload, ip.m_nPayloadLength);

    // One snapshot per frame, taken only for a frame that reaches a detector,
    // so every detector judges it by the same settings.
    switch (ip.m_nProtocol) {
    case IpProtocolKind::Tcp:
        if (DecodeTcp(ip, packet)) {
            packetMark.Mark(packet.m_abData, packet.m_nDataLength);
            const MonitorSettings& settings = GetMonitorSettingsSnapshot();
            DetectPortScan(packet, settings, mainWindow);
            DetectNetBus(packet, settings, mainWindow);
        }
        break;
    case IpProtocolKind::Udp:
        if (DecodeUdp(ip, packet)) {
            packetMark.Mark(packet.m_abData, packet.m_nDataLength);
            DetectBackOrifice(packet, GetMonitorSettingsSnapshot(), mainWindow);
        }
        break;
    case IpProtocolKind::Icmp:
    case IpProtocolKind::Other:
        break;
    }
}

} // namespace nivlor
