#include "analysis/netbus.h"

#include "analysis/attack_report.h"

#include <cstring>

namespace nivlor {

namespace {

// NetBus 2.0 Pro, 12 bytes at data offset 16 of segments of 32 bytes or more.
constexpr std::uint8_t kNetBus2ProPatternA[] = {0x5B, 0xBC, 0x62, 0xAE, 0x64, 0xB7,
                                                0x6E, 0x84, 0x8C, 0xBC, 0x68, 0xAF};
// NetBus 2.0 Pro, 8 bytes at data offset 8 of segments of 16 bytes or more: the
// traffic of a server running here.
constexpr std::uint8_t kNetBus2ProPatternB[] = {0x05, 0x00, 0x41, 0x0C, 0x6B, 0x1F, 0x5D, 0x28};
// The NetBus 1.x banner, at the start of segments of 6 to 14 bytes.
constexpr char kNetBus1Banner[] = {'N', 'e', 't', 'B', 'u', 's'};

template <std::size_t N>
bool HasPatternAt(const DecodedPacket& packet, int nOffset, const std::uint8_t (&abPattern)[N]) {
    return std::memcmp(packet.m_abData + nOffset, abPattern, N) == 0;
}

} // namespace

void DetectNetBus(const DecodedPacket& packet, const MonitorSettings& /*settings*/,
                  IMainWindowHost& mainWindow) {
    // The length includes any Ethernet padding; the first rule that matches decides.
    const int nLength = packet.m_nDataLength;
    if (nLength >= 32 && HasPatternAt(packet, 16, kNetBus2ProPatternA)) {
        ShowAttack(AttackType::AttackNetBus2Pro, packet, IpProtocolKind::Tcp, false, mainWindow);
    } else if (nLength >= 16 && HasPatternAt(packet, 8, kNetBus2ProPatternB)) {
        ShowAttack(AttackType::AttackNetBus2Pro, packet, IpProtocolKind::Tcp, true, mainWindow);
    } else if (nLength >= 6 && nLength <= 14 &&
               std::memcmp(packet.m_abData, kNetBus1Banner, sizeof kNetBus1Banner) == 0) {
        ShowAttack(AttackType::AttackNetBus1, packet, IpProtocolKind::Tcp, true, mainWindow);
    }
}

} // namespace nivlor
