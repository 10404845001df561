#include "analysis/decode.h"

#include "platform/text/byte_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace nivlor {

namespace {

constexpr int kEthernetHeaderLength = 14;
constexpr int kIpHeaderLength = 20;
constexpr int kTcpHeaderLength = 20;
constexpr int kUdpHeaderLength = 8;

std::array<std::uint8_t, 6> g_abHostMac{};

EtherKind EtherKindOf(int nEtherType) {
    switch (nEtherType) {
    case 0x0800:
        return EtherKind::Ip;
    case 0x0806:
        return EtherKind::Arp;
    case 0x8035:
        return EtherKind::Rarp;
    default:
        return EtherKind::Other;
    }
}

IpProtocolKind IpProtocolOf(int nProtocol) {
    switch (nProtocol) {
    case 6:
        return IpProtocolKind::Tcp;
    case 1:
        return IpProtocolKind::Icmp;
    case 17:
        return IpProtocolKind::Udp;
    default:
        return IpProtocolKind::Other;
    }
}

// The fixed header at the start of pBytes; its length is a constant, so the
// reader's bounds cost nothing once the caller has checked it is there.
CByteReader HeaderAt(const std::uint8_t* pBytes, int nHeaderLength) {
    return CByteReader(pBytes, static_cast<std::size_t>(nHeaderLength));
}

// Builds the transport view shared by TCP and UDP, once nHeaderLength bytes
// are known to be there and the payload length to fit the view.
template <int nHeaderLength> bool DecodeTransport(const IpView& ip, DecodedPacket& packet) {
    if (ip.m_nPayloadLength < nHeaderLength || ip.m_nPayloadLength > kViewBufferSize)
        return false;
    packet.m_nDirection = ip.m_nDirection;
    packet.m_nDataLength = ip.m_nPayloadLength - nHeaderLength;
    packet.m_dwSourceAddress = ip.m_dwSourceAddress;
    packet.m_dwDestinationAddress = ip.m_dwDestinationAddress;
    CByteReader header = HeaderAt(ip.m_abPayload, nHeaderLength);
    packet.m_nSourcePort = header.Be16At(0);
    packet.m_nDestinationPort = header.Be16At(2);
    packet.m_byTcpFlags = 0;
    std::memcpy(packet.m_abData, ip.m_abPayload + nHeaderLength, packet.m_nDataLength);
    return true;
}

// A view by value from its decoder into a view of the caller's.
template <typename View, typename Decoder> std::optional<View> DecodedView(Decoder fnDecode) {
    std::optional<View> result(std::in_place);
    if (!fnDecode(*result))
        return std::nullopt;
    return result;
}

} // namespace

void SetHostMacAddress(const std::array<std::uint8_t, 6>& mac) {
    g_abHostMac = mac;
}
const std::array<std::uint8_t, 6>& GetHostMacAddress() {
    return g_abHostMac;
}

bool DecodeEthernet(const std::uint8_t* pFrame, int nLength, EthernetView& view) {
    // A frame longer than the view can hold never comes from the driver.
    if (!pFrame || nLength < kEthernetHeaderLength ||
        nLength > kEthernetHeaderLength + kViewBufferSize)
        return false;
    CByteReader header = HeaderAt(pFrame, kEthernetHeaderLength);
    std::memcpy(view.m_abDestinationMac, pFrame, 6);
    std::memcpy(view.m_abSourceMac, pFrame + 6, 6);
    // Sent by the host wins over addressed to it.
    if (std::equal(g_abHostMac.begin(), g_abHostMac.end(), view.m_abSourceMac))
        view.m_nDirection = FrameDirection::FromHost;
    else if (std::equal(g_abHostMac.begin(), g_abHostMac.end(), view.m_abDestinationMac))
        view.m_nDirection = FrameDirection::ToHost;
    else
        view.m_nDirection = FrameDirection::Other;
    view.m_nKind = EtherKindOf(header.Be16At(12));
    view.m_nPayloadLength = nLength - kEthernetHeaderLength;
    std::memcpy(view.m_abPayload, pFrame + kEthernetHeaderLength, view.m_nPayloadLength);
    return true;
}

bool DecodeIp(const EthernetView& ethernet, IpView& ip) {
    if (ethernet.m_nPayloadLength < kIpHeaderLength || ethernet.m_nPayloadLength > kViewBufferSize)
        return false;
    const std::uint8_t* pHeader = ethernet.m_abPayload;
    CByteReader header = HeaderAt(pHeader, kIpHeaderLength);
    ip.m_nPayloadLength = ethernet.m_nPayloadLength - kIpHeaderLength;
    ip.m_nDirection = ethernet.m_nDirection;
    ip.m_nProtocol = IpProtocolOf(header.U8At(9));
    // Addresses keep network byte order.
    std::memcpy(&ip.m_dwSourceAddress, pHeader + 12, 4);
    std::memcpy(&ip.m_dwDestinationAddress, pHeader + 16, 4);
    std::memcpy(ip.m_abPayload, pHeader + kIpHeaderLength, ip.m_nPayloadLength);
    return true;
}

bool DecodeTcp(const IpView& ip, DecodedPacket& packet) {
    if (!DecodeTransport<kTcpHeaderLength>(ip, packet))
        return false;
    packet.m_byTcpFlags = HeaderAt(ip.m_abPayload, kTcpHeaderLength).U8At(13);
    return true;
}

bool DecodeUdp(const IpView& ip, DecodedPacket& packet) {
    return DecodeTransport<kUdpHeaderLength>(ip, packet);
}

std::optional<EthernetView> DecodeEthernet(const std::uint8_t* pFrame, int nLength) {
    return DecodedView<EthernetView>(
        [&](EthernetView& view) { return DecodeEthernet(pFrame, nLength, view); });
}

std::optional<IpView> DecodeIp(const EthernetView& ethernet) {
    return DecodedView<IpView>([&](IpView& ip) { return DecodeIp(ethernet, ip); });
}

std::optional<DecodedPacket> DecodeTcp(const IpView& ip) {
    return DecodedView<DecodedPacket>([&](DecodedPacket& packet) { return DecodeTcp(ip, packet); });
}

std::optional<DecodedPacket> DecodeUdp(const IpView& ip) {
    return DecodedView<DecodedPacket>([&](DecodedPacket& packet) { return DecodeUdp(ip, packet); });
}

} // namespace nivlor
