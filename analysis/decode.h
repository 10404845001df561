// Shallow decoding of captured Ethernet II frames into fixed-size views:
// 20-byte IPv4 and TCP headers assumed, every length taken from the size of
// the captured frame, never from the length fields inside the headers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace nivlor {

inline constexpr int kMaxFrameLength = 1514;
inline constexpr int kViewBufferSize = 1516;

enum class FrameDirection : std::int32_t { ToHost = 0, FromHost = 1, Other = 2 };
enum class EtherKind : std::int32_t { Ip = 0, Arp = 1, Rarp = 2, Other = 3 };
enum class IpProtocolKind : std::int32_t { Tcp = 0, Icmp = 1, Udp = 2, Other = 3 };

struct EthernetView {
    std::uint8_t m_abSourceMac[6];
    std::uint8_t m_abDestinationMac[6];
    FrameDirection m_nDirection;
    EtherKind m_nKind;
    std::int32_t m_nPayloadLength;
    std::uint8_t m_abPayload[kViewBufferSize];
};

struct IpView {
    std::int32_t m_nPayloadLength;
    FrameDirection m_nDirection;
    IpProtocolKind m_nProtocol;
    std::uint32_t m_dwSourceAddress;      // network byte order
    std::uint32_t m_dwDestinationAddress; // network byte order
    std::uint8_t m_abPayload[kViewBufferSize];
};

// One TCP segment or UDP datagram, the record every analyser receives.
struct DecodedPacket {
    FrameDirection m_nDirection;
    std::int32_t m_nDataLength;
    std::uint32_t m_dwSourceAddress;      // network byte order
    std::uint32_t m_dwDestinationAddress; // network byte order
    std::int32_t m_nSourcePort;           // host integer
    std::int32_t m_nDestinationPort;      // host integer
    std::uint8_t m_byTcpFlags;            // 0 for UDP
    std::uint8_t m_abData[kViewBufferSize];
};

// The host's own hardware address: written once by the capture start-up, read
// by DecodeEthernet on the same thread.
void SetHostMacAddress(const std::array<std::uint8_t, 6>& mac);
const std::array<std::uint8_t, 6>& GetHostMacAddress();

// Each returns nothing when its input is too short; none allocates.
std::optional<EthernetView> DecodeEthernet(const std::uint8_t* pFrame, int nLength);
std::optional<IpView> DecodeIp(const EthernetView& ethernet);
std::optional<DecodedPacket> DecodeTcp(const IpView& ip);
std::optional<DecodedPacket> DecodeUdp(const IpView& ip);

// The same decoders writing into a view of the caller's, false instead of no
// view. The view is not cleared first: only the payload bytes it holds (its
// length) are written, and only those may be read afterwards.
bool DecodeEthernet(const std::uint8_t* pFrame, int nLength, EthernetView& view);
bool DecodeIp(const EthernetView& ethernet, IpView& ip);
bool DecodeTcp(const IpView& ip, DecodedPacket& packet);
bool DecodeUdp(const IpView& ip, DecodedPacket& packet);

} // namespace nivlor
