// Decoded packets as the decoders hand them to the detectors, made directly
// for tests of a detector or of the attack report.
#pragma once

#include "analysis/decode.h"

#include <arpa/inet.h>

namespace nivlor::test {

// No data and no TCP flags; addresses in dotted form.
inline DecodedPacket MakePacket(FrameDirection nDirection, const char* pszSource, int nSourcePort,
                                const char* pszDestination, int nDestinationPort) {
    DecodedPacket packet{};
    packet.m_nDirection = nDirection;
    inet_pton(AF_INET, pszSource, &packet.m_dwSourceAddress);
    inet_pton(AF_INET, pszDestination, &packet.m_dwDestinationAddress);
    packet.m_nSourcePort = nSourcePort;
    packet.m_nDestinationPort = nDestinationPort;
    return packet;
}

} // namespace nivlor::test
