// The one reporting routine of all detectors.
#pragma once

#include "analysis/decode.h"
#include "host/main_window_host.h"

#include <cstdint>
#include <string>

namespace nivlor {

enum class AttackType : std::int32_t {
    AttackNetBus1 = 0,
    AttackNetBus2Pro = 1,
    AttackBackOrifice = 2,
    AttackPortScan = 3,
};

struct AttackInfo {
    std::string m_strAttack;
    std::string m_strTime;
    std::uint32_t m_dwRemoteAddress = 0; // network byte order
    std::string m_strRemoteHost;
    std::int32_t m_nFirstPort = 0;
    std::int32_t m_nSecondPort = 0;
};

// bInfected: the packet shows this computer running a trojan server, if the
// trojan's components are present. Returns 0.
int ShowAttack(AttackType nType, const DecodedPacket& packet, IpProtocolKind nProtocol,
               bool bInfected, IMainWindowHost& mainWindow);

} // namespace nivlor
