// Ethernet II frames built byte by byte for tests: IPv4 with TCP or UDP,
// optional IP and TCP options, padding to the Ethernet minimum.
#pragma once

#include <arpa/inet.h>
#include <array>
#include <cstdint>
#include <vector>

namespace nivlor::test {

using Mac = std::array<std::uint8_t, 6>;
using Bytes = std::vector<std::uint8_t>;

// The first byte 0x02 marks these as locally administered addresses, outside the ranges given to
// manufacturers.
inline constexpr Mac kHostMac = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};
inline constexpr Mac kPeerMac = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x02};
inline constexpr Mac kThirdMac = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x03};
inline constexpr Mac kBroadcastMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Network order, high byte first: 0x1234 becomes 0x12, 0x34. Bits above the low 16 are dropped.
inline void PutBigEndian16(Bytes& bytes, int nValue) {
    bytes.push_back(static_cast<std::uint8_t>(nValue >> 8));
    bytes.push_back(static_cast<std::uint8_t>(nValue));
}

inline void Append(Bytes& bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// The destination comes first, as on the wire. The header takes 14 bytes; no padding and no frame
// check sequence are added.
inline Bytes EthernetFrame(const Mac& destination, const Mac& source, int nEtherType,
                           const Bytes& payload) {
    Bytes frame(destination.begin(), destination.end());
    frame.insert(frame.end(), source.begin(), source.end());
    PutBigEndian16(frame, nEtherType);
    Append(frame, payload);
    return frame;
}

// An IPv4 header (20 bytes plus options, whose length must be a multiple of 4) and its payload.
inline Bytes Ipv4Packet(int nProtocol, const char* pszSource, const char* pszDestination,
                        const Bytes& payload, const Bytes& options = {}) {
    const int nHeader = 20 + static_cast<int>(options.size());
    Bytes packet;
    // The low half counts the header in 4-byte words: 20 bytes give 0x45, 24 give 0x46. It holds
    // at most 15, so options must not exceed 40 bytes.
    packet.push_back(static_cast<std::uint8_t>(0x40 | (nHeader / 4)));
    packet.push_back(0);
    // Header plus payload, which lets a decoder tell data from padding added later.
    PutBigEndian16(packet, nHeader + static_cast<int>(payload.size()));
    PutBigEndian16(packet, 0x1234); // identification
    PutBigEndian16(packet, 0x4000); // don't fragment
    packet.push_back(64);
    packet.push_back(static_cast<std::uint8_t>(nProtocol));
    PutBigEndian16(packet, 0); // checksum, never looked at
    std::uint8_t abAddress[4];
    // inet_pton() already writes network order, so the four bytes are copied as they are.
    inet_pton(AF_INET, pszSource, abAddress);
    packet.insert(packet.end(), abAddress, abAddress + 4);
    inet_pton(AF_INET, pszDestination, abAddress);
    packet.insert(packet.end(), abAddress, abAddress + 4);
    Append(packet, options);
    Append(packet, payload);
    return packet;
}

// The options must be a multiple of 4 bytes, at most 40, to fit the header length field.
inline Bytes TcpSegment(int nSourcePort, int nDestinationPort, std::uint8_t byFlags,
                        const Bytes& data = {}, const Bytes& options = {}) {
    Bytes segment;
    PutBigEndian16(segment, nSourcePort);
    PutBigEndian16(segment, nDestinationPort);
    // The sequence number is 0x1000 and the acknowledgement number 0.
    for (std::uint8_t byte : {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00})
        segment.push_back(byte); // sequence and acknowledgement numbers
    // The header length in 4-byte words sits in the upper half: 20 bytes give 0x50, 24 give 0x60.
    segment.push_back(static_cast<std::uint8_t>(((20 + options.size()) / 4) << 4));
    segment.push_back(byFlags);
    PutBigEndian16(segment, 8192); // window
    PutBigEndian16(segment, 0);    // checksum
    PutBigEndian16(segment, 0);    // urgent pointer
    Append(segment, options);
    Append(segment, data);
    return segment;
}

inline Bytes UdpDatagram(int nSourcePort, int nDestinationPort, const Bytes& data) {
    Bytes datagram;
    PutBigEndian16(datagram, nSourcePort);
    PutBigEndian16(datagram, nDestinationPort);
    // The length includes the 8-byte header, so 3 data bytes give 11.
    PutBigEndian16(datagram, 8 + static_cast<int>(data.size()));
    // In UDP over IPv4 a zero checksum means that none was computed.
    PutBigEndian16(datagram, 0);
    Append(datagram, data);
    return datagram;
}

// Mind the order: the hardware addresses go destination first, the IP addresses and ports source
// first.
inline Bytes TcpFrame(const Mac& destination, const Mac& source, const char* pszSource,
                      int nSourcePort, const char* pszDestination, int nDestinationPort,
                      std::uint8_t byFlags, const Bytes& data = {}) {
    return EthernetFrame(destination, source, 0x0800,
                         Ipv4Packet(6, pszSource, pszDestination,
                                    TcpSegment(nSourcePort, nDestinationPort, byFlags, data)));
}

inline Bytes UdpFrame(const Mac& destination, const Mac& source, const char* pszSource,
                      int nSourcePort, const char* pszDestination, int nDestinationPort,
                      const Bytes& data) {
    // 0x0800 announces IPv4 and 17 UDP; the two must match what is nested inside.
    return EthernetFrame(destination, source, 0x0800,
                         Ipv4Packet(17, pszSource, pszDestination,
                                    UdpDatagram(nSourcePort, nDestinationPort, data)));
}

// Pads with byPad up to the 60-byte Ethernet minimum, as a sending card does.
inline Bytes PaddedToMinimum(Bytes frame, std::uint8_t byPad = 0) {
    // A TCP frame without data or options has 14 + 20 + 20 = 54 bytes and gains 6. Longer frames
    // stay unchanged, and the IP length field never counts the padding.
    if (frame.size() < 60)
        frame.resize(60, byPad);
    return frame;
}

} // namespace nivlor::test
