/*
 * Builds frames byte by byte and follows them through the decoders: DecodeEthernet gives a view,
 * DecodeIp reads that view, and DecodeTcp or DecodeUdp turns the result into a packet. Each stage
 * returns an empty optional when its input is too short or too long, so the fixture's helpers stop
 * at the first stage that fails. The expected values fix two habits of the decoders: header
 * options are not skipped, and data lengths follow from the frame size, so padding counts as data.
 */
#include "analysis/decode.h"
#include "support/frame_builder.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace nivlor {
namespace {

using test::Bytes;
using test::kBroadcastMac;
using test::kHostMac;
using test::kPeerMac;
using test::kThirdMac;
using test::Mac;

class DecodeTest : public ::testing::Test {
protected:
    // The direction of a frame is judged against this address, so it has to be set before anything
    // is decoded.
    void SetUp() override { SetHostMacAddress(kHostMac); }

    static std::optional<EthernetView> Ethernet(const Bytes& frame) {
        return DecodeEthernet(frame.data(), static_cast<int>(frame.size()));
    }
    // Runs all three stages. An empty result does not tell which of them refused the frame, so the
    // tests that care about one stage call its decoder directly.
    static std::optional<DecodedPacket> Tcp(const Bytes& frame) {
        std::optional<EthernetView> ethernet = Ethernet(frame);
        std::optional<IpView> ip = ethernet ? DecodeIp(*ethernet) : std::nullopt;
        return ip ? DecodeTcp(*ip) : std::nullopt;
    }
    static std::optional<DecodedPacket> Udp(const Bytes& frame) {
        std::optional<EthernetView> ethernet = Ethernet(frame);
        std::optional<IpView> ip = ethernet ? DecodeIp(*ethernet) : std::nullopt;
        return ip ? DecodeUdp(*ip) : std::nullopt;
    }
};

// One frame's addresses and EtherType, with the direction and kind the decoder must give it. The
// source address decides first: a frame with the host at both ends counts as FromHost.
struct EthernetCase {
    const char* pszName;
    Mac destination;
    Mac source;
    int nEtherType;
    FrameDirection nDirection;
    EtherKind nKind;
};

// Lets a failing case be printed by its name instead of as a dump of the structure's bytes.
void PrintTo(const EthernetCase& c, std::ostream* out) {
    *out << c.pszName;
}

class EthernetTest : public DecodeTest, public ::testing::WithParamInterface<EthernetCase> {};

TEST_P(EthernetTest, DirectionAndKind) {
    const EthernetCase& c = GetParam();
    // 46 bytes of payload bring the frame to 60 with the 14-byte header, so the last payload byte
    // has index 45.
    Bytes frame = test::EthernetFrame(c.destination, c.source, c.nEtherType, Bytes(46, 0xAB));
    std::optional<EthernetView> view = Ethernet(frame);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->m_nDirection, c.nDirection);
    EXPECT_EQ(view->m_nKind, c.nKind);
    EXPECT_EQ(0, std::memcmp(view->m_abDestinationMac, c.destination.data(), 6));
    EXPECT_EQ(0, std::memcmp(view->m_abSourceMac, c.source.data(), 6));
    EXPECT_EQ(view->m_nPayloadLength, 46);
    EXPECT_EQ(view->m_abPayload[45], 0xAB);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, EthernetTest,
    ::testing::Values(
        EthernetCase{"ToHost", kHostMac, kPeerMac, 0x0800, FrameDirection::ToHost, EtherKind::Ip},
        EthernetCase{"FromHost", kPeerMac, kHostMac, 0x0800, FrameDirection::FromHost,
                     EtherKind::Ip},
        EthernetCase{"BothAddressesTheHost", kHostMac, kHostMac, 0x0800, FrameDirection::FromHost,
                     EtherKind::Ip},
        EthernetCase{"BroadcastFromAnotherStation", kBroadcastMac, kPeerMac, 0x0800,
                     FrameDirection::Other, EtherKind::Ip},
        EthernetCase{"BetweenOtherStations", kThirdMac, kPeerMac, 0x0800, FrameDirection::Other,
                     EtherKind::Ip},
        EthernetCase{"Arp", kHostMac, kPeerMac, 0x0806, FrameDirection::ToHost, EtherKind::Arp},
        EthernetCase{"Rarp", kHostMac, kPeerMac, 0x8035, FrameDirection::ToHost, EtherKind::Rarp},
        EthernetCase{"Ipv6", kHostMac, kPeerMac, 0x86DD, FrameDirection::ToHost, EtherKind::Other},
        // 0x0008 is 0x0800 with its bytes swapped: the EtherType is big-endian.
        EthernetCase{"SwappedEtherType", kHostMac, kPeerMac, 0x0008, FrameDirection::ToHost,
                     EtherKind::Other}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(DecodeTest, ShortestFrames) {
    Bytes frame = test::EthernetFrame(kHostMac, kPeerMac, 0x0800, {});
    ASSERT_EQ(frame.size(), 14u);
    // One byte less than the Ethernet header is refused, while exactly 14 bytes are a valid frame
    // with no payload. Such a view passes the first stage and fails in DecodeIp, which needs an
    // IPv4 header.
    EXPECT_FALSE(DecodeEthernet(frame.data(), 13));
    std::optional<EthernetView> view = Ethernet(frame);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->m_nPayloadLength, 0);
    EXPECT_FALSE(DecodeIp(*view));
    // A null frame is refused even with a plausible length, and so is a negative length with a
    // valid pointer.
    EXPECT_FALSE(DecodeEthernet(nullptr, 60));
    EXPECT_FALSE(DecodeEthernet(frame.data(), -1));
}

struct ProtocolCase {
    int nNumber;
    IpProtocolKind nKind;
};

class IpProtocolTest : public DecodeTest, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(IpProtocolTest, ProtocolKind) {
    Bytes frame = test::EthernetFrame(
        kHostMac, kPeerMac, 0x0800,
        test::Ipv4Packet(GetParam().nNumber, "10.0.0.5", "10.0.0.1", Bytes(20, 0)));
    // The frame is 54 bytes long, well above the Ethernet minimum, so the view is there to be
    // dereferenced.
    std::optional<IpView> ip = DecodeIp(*Ethernet(frame));
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->m_nProtocol, GetParam().nKind);
}

INSTANTIATE_TEST_SUITE_P(Protocols, IpProtocolTest,
                         ::testing::Values(ProtocolCase{6, IpProtocolKind::Tcp},
                                           ProtocolCase{1, IpProtocolKind::Icmp},
                                           ProtocolCase{17, IpProtocolKind::Udp},
                                           ProtocolCase{2, IpProtocolKind::Other},  // IGMP
                                           ProtocolCase{41, IpProtocolKind::Other}, // IPv6 in IPv4
                                           ProtocolCase{0, IpProtocolKind::Other}));

TEST_F(DecodeTest, IpViewKeepsAddressesInNetworkOrder) {
    Bytes frame = test::EthernetFrame(kPeerMac, kHostMac, 0x0800,
                                      test::Ipv4Packet(17, "192.168.0.7", "10.1.2.3", Bytes(9, 1)));
    std::optional<IpView> ip = DecodeIp(*Ethernet(frame));
    ASSERT_TRUE(ip);
    // inet_addr returns network byte order, so equality here means that the decoder copied the
    // four bytes without swapping them.
    EXPECT_EQ(ip->m_dwSourceAddress, inet_addr("192.168.0.7"));
    EXPECT_EQ(ip->m_dwDestinationAddress, inet_addr("10.1.2.3"));
    EXPECT_EQ(ip->m_nDirection, FrameDirection::FromHost);
    EXPECT_EQ(ip->m_nPayloadLength, 9);
}

// A payload size on either side of a header's length, or at the top of an Ethernet frame, and the
// data length it leaves: 1480 - 20 = 1460 for TCP and 1480 - 8 = 1472 for UDP.
struct LengthCase {
    const char* pszName;
    int nIpPayload;  // bytes after the 20-byte IPv4 header
    bool bTcp;       // DecodeTcp, else DecodeUdp
    int nDataLength; // -1: the transport decoder fails
};

void PrintTo(const LengthCase& c, std::ostream* out) {
    *out << c.pszName;
}

class TransportLengthTest : public DecodeTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(TransportLengthTest, DataLengthFromTheFrameSize) {
    const LengthCase& c = GetParam();
    // The payload is filled with 0x11 rather than a real header, so a length field read from it
    // would not give the expected results. Only the frame size can.
    Bytes frame = test::EthernetFrame(
        kHostMac, kPeerMac, 0x0800,
        test::Ipv4Packet(c.bTcp ? 6 : 17, "10.0.0.5", "10.0.0.1", Bytes(c.nIpPayload, 0x11)));
    std::optional<DecodedPacket> packet = c.bTcp ? Tcp(frame) : Udp(frame);
    // The case ends here when refusal is expected, as there is no packet whose length could be
    // checked.
    if (c.nDataLength < 0) {
        EXPECT_FALSE(packet);
        return;
    }
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->m_nDataLength, c.nDataLength);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TransportLengthTest,
                         ::testing::Values(LengthCase{"TcpHeaderCutShort", 19, true, -1},
                                           LengthCase{"TcpHeaderOnly", 20, true, 0},
                                           LengthCase{"UdpHeaderCutShort", 7, false, -1},
                                           LengthCase{"UdpHeaderOnly", 8, false, 0},
                                           // 1514-byte frame: 1500 bytes of IPv4.
                                           LengthCase{"LargestTcpFrame", 1480, true, 1460},
                                           LengthCase{"LargestUdpFrame", 1480, false, 1472}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(DecodeTest, PaddedSynCarriesThePaddingAsData) {
    // The headers take 14 + 20 + 20 = 54 bytes, so padding to 60 adds six. They are filled with
    // 0xEE to be told apart from zeros.
    Bytes frame = test::PaddedToMinimum(
        test::TcpFrame(kHostMac, kPeerMac, "10.0.0.5", 1042, "10.0.0.1", 23, 0x02), 0xEE);
    ASSERT_EQ(frame.size(), 60u);
    std::optional<DecodedPacket> packet = Tcp(frame);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->m_nDataLength, 6);
    EXPECT_EQ(packet->m_byTcpFlags, 0x02);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(packet->m_abData[i], 0xEE) << i;
    EXPECT_EQ(packet->m_nSourcePort, 1042);
    EXPECT_EQ(packet->m_nDestinationPort, 23);
    EXPECT_EQ(packet->m_nDirection, FrameDirection::ToHost);
}

TEST_F(DecodeTest, TcpOptionsOpenTheData) {
    const Bytes options = {0x02, 0x04, 0x05, 0xB4}; // maximum segment size 1460
    Bytes frame = test::EthernetFrame(
        kHostMac, kPeerMac, 0x0800,
        test::Ipv4Packet(6, "10.0.0.5", "10.0.0.1",
                         test::TcpSegment(1042, 12345, 0x12, {'a', 'b'}, options)));
    std::optional<DecodedPacket> packet = Tcp(frame);
    ASSERT_TRUE(packet);
    // The data starts 20 bytes into the segment whatever the header length field says, so four
    // option bytes and two data bytes make six.
    EXPECT_EQ(packet->m_nDataLength, 6);
    EXPECT_EQ(Bytes(packet->m_abData, packet->m_abData + 6),
              (Bytes{0x02, 0x04, 0x05, 0xB4, 'a', 'b'}));
    EXPECT_EQ(packet->m_byTcpFlags, 0x12);
}

TEST_F(DecodeTest, IpOptionsAreReadAsPorts) {
    // Router alert option: 94 04 00 00, so the "ports" are 0x9404 and 0.
    Bytes frame = test::EthernetFrame(kHostMac, kPeerMac, 0x0800,
                                      test::Ipv4Packet(17, "10.0.0.5", "10.0.0.1",
                                                       test::UdpDatagram(53, 1053, {1, 2, 3}),
                                                       {0x94, 0x04, 0x00, 0x00}));
    // The ports are read 20 bytes into the IPv4 packet, where the options lie. The length shifts
    // with them: 4 option bytes, 8 of UDP header and 3 of data are 15, less the 8 taken as a
    // header, which leaves 7.
    std::optional<DecodedPacket> packet = Udp(frame);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->m_nSourcePort, 0x9404);
    EXPECT_EQ(packet->m_nDestinationPort, 0);
    EXPECT_EQ(packet->m_nDataLength, 7);
    // UDP has no flags, and the field must be 0 rather than left unset.
    EXPECT_EQ(packet->m_byTcpFlags, 0);
}

TEST_F(DecodeTest, PortsAreBigEndian) {
    Bytes frame = test::UdpFrame(kHostMac, kPeerMac, "10.0.0.5", 31337, "10.0.0.1", 0x0102, {});
    // Offset 34 is the source port: 14 bytes of Ethernet header and 20 of IPv4. 31337 is 0x7A69,
    // high byte first, and these two lines make sure that the builder wrote it so before the
    // decoder is judged.
    ASSERT_EQ(frame[34], 0x7A);
    ASSERT_EQ(frame[35], 0x69);
    std::optional<DecodedPacket> packet = Udp(frame);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->m_nSourcePort, 31337);
    EXPECT_EQ(packet->m_nDestinationPort, 258);
    EXPECT_EQ(packet->m_dwSourceAddress, inet_addr("10.0.0.5"));
    EXPECT_EQ(packet->m_dwDestinationAddress, inet_addr("10.0.0.1"));
}

// Lengths the views cannot hold are refused rather than read past.
TEST_F(DecodeTest, RefusesLengthsBeyondTheView) {
    // One byte more than the largest frame a view can hold: the first call below passes the exact
    // maximum, the second goes one over.
    Bytes frame(14 + kViewBufferSize + 1, 0);
    EXPECT_TRUE(DecodeEthernet(frame.data(), static_cast<int>(frame.size()) - 1));
    EXPECT_FALSE(DecodeEthernet(frame.data(), static_cast<int>(frame.size())));

    // DecodeEthernet cannot produce such a length, so the later stages get views made by hand to
    // show that each checks for itself.
    EthernetView ethernet{};
    ethernet.m_nPayloadLength = kViewBufferSize + 1;
    EXPECT_FALSE(DecodeIp(ethernet));
    IpView ip{};
    ip.m_nPayloadLength = kViewBufferSize + 1;
    EXPECT_FALSE(DecodeTcp(ip));
    EXPECT_FALSE(DecodeUdp(ip));
    // A negative length must not slip under the upper limit and be used as a size.
    ip.m_nPayloadLength = -5;
    EXPECT_FALSE(DecodeTcp(ip));
    EXPECT_FALSE(DecodeUdp(ip));
}

} // namespace
} // namespace nivlor
