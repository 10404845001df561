#include "analysis/decode.h"

namespace nivlor {

namespace {
std::array<std::uint8_t, 6> g_abHostMac{};
}

void SetHostMacAddress(const std::array<std::uint8_t, 6>& mac) { g_abHostMac = mac; }
const std::array<std::uint8_t, 6>& GetHostMacAddress() { return g_abHostMac; }

std::optional<EthernetView> DecodeEthernet(const std::uint8_t*, int) { return std::nullopt; }
std::optional<IpView> DecodeIp(const EthernetView&) { return std::nullopt; }
std::optional<DecodedPacket> DecodeTcp(const IpView&) { return std::nullopt; }
std::optional<DecodedPacket> DecodeUdp(const IpView&) { return std::nullopt; }

} // namespace nivlor
