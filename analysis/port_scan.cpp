#include "analysis/port_scan.h"

#include "analysis/attack_report.h"

#include <arpa/inet.h>
#include <bit>
#include <cstdio>

namespace nivlor {

namespace {

constexpr std::uint8_t kFlagsSyn = 0x02;
constexpr std::uint8_t kFlagsRstAck = 0x14;

std::uint64_t EndpointKeyOf(std::uint32_t dwAddress, std::int32_t nPort) {
    return (static_cast<std::uint64_t>(ntohl(dwAddress)) << 16) |
           (static_cast<std::uint32_t>(nPort) & 0xFFFFu);
}

// "a.b.c.d:port", the form the last report is remembered in.
std::string EndpointText(std::uint64_t nKey) {
    const auto dwAddress = static_cast<std::uint32_t>(nKey >> 16);
    char szText[32];
    std::snprintf(szText, sizeof szText, "%u.%u.%u.%u:%u", (dwAddress >> 24) & 0xFFu,
                  (dwAddress >> 16) & 0xFFu, (dwAddress >> 8) & 0xFFu, dwAddress & 0xFFu,
                  static_cast<unsigned>(nKey & 0xFFFFu));
    return szText;
}

bool IsSafePort(const MonitorSettings& settings, std::int32_t nPort) {
    for (int i = 0; i < kMaxSafePorts && settings.m_anSafePorts[i] != 0; ++i) {
        if (settings.m_anSafePorts[i] == nPort)
            return true;
    }
    return false;
}

} // namespace

void CPortScanDetector::CheckSegment(const DecodedPacket& packet, const MonitorSettings& settings,
                                     IMainWindowHost& mainWindow) {
    const EndpointKey nSource = EndpointKeyOf(packet.m_dwSourceAddress, packet.m_nSourcePort);
    const EndpointKey nDestination =
        EndpointKeyOf(packet.m_dwDestinationAddress, packet.m_nDestinationPort);

    // Flags are compared whole: a SYN with ECN bits or a bare RST is neither.
    if (packet.m_byTcpFlags == kFlagsSyn && packet.m_nDirection == FrameDirection::ToHost) {
        AddPending(nSource);
        return;
    }
    if (packet.m_byTcpFlags == kFlagsRstAck && packet.m_nDirection == FrameDirection::FromHost) {
        if (!RemoveFirstPending(nDestination))
            return;
        std::string strKey = EndpointText(nDestination);
        // A scanner probing from one source port is reported once.
        if (strKey == m_strLastReported)
            return;
        if (IsSafePort(settings, packet.m_nSourcePort))
            return;
        ShowAttack(AttackType::AttackPortScan, packet, IpProtocolKind::Tcp, false, mainWindow);
        m_strLastReported = std::move(strKey);
        return;
    }
    // Any other segment of the endpoint, an accepted connection among them,
    // answers the request.
    RemoveFirstPending(nSource);
    RemoveFirstPending(nDestination);
}

void CPortScanDetector::AddPending(EndpointKey nKey) {
    if (m_nPendingCount >= kMaxPendingRequests)
        RemoveFirstPending(m_arrPending[m_nOldest].m_nKey);

    RequestIndex nIndex = m_nFreeList;
    if (nIndex != kNoRequest)
        m_nFreeList = m_arrPending[nIndex].m_nNewer;
    else
        nIndex = m_nNeverUsed++;
    PendingRequest& request = m_arrPending[nIndex];
    request = PendingRequest{.m_nKey = nKey,
                             .m_nOlder = m_nNewest,
                             .m_nNewer = kNoRequest,
                             .m_nNextOfEndpoint = kNoRequest,
                             .m_nLastOfEndpoint = nIndex};
    if (m_nNewest != kNoRequest)
        m_arrPending[m_nNewest].m_nNewer = nIndex;
    else
        m_nOldest = nIndex;
    m_nNewest = nIndex;

    EndpointSlot& slot = m_arrEndpoints[FindEndpointSlot(nKey)];
    if (slot.m_nFirst == kNoRequest) {
        slot = EndpointSlot{.m_nFirst = nIndex, .m_nHashTop = HashTopOf(nKey)};
    } else {
        PendingRequest& first = m_arrPending[slot.m_nFirst];
        m_arrPending[first.m_nLastOfEndpoint].m_nNextOfEndpoint = nIndex;
        first.m_nLastOfEndpoint = nIndex;
    }
    ++m_nPendingCount;
}

bool CPortScanDetector::RemoveFirstPending(EndpointKey nKey) {
    const std::size_t nSlot = FindEndpointSlot(nKey);
    const RequestIndex nIndex = m_arrEndpoints[nSlot].m_nFirst;
    if (nIndex == kNoRequest)
        return false;
    const PendingRequest& request = m_arrPending[nIndex];
    if (request.m_nNextOfEndpoint == kNoRequest) {
        FreeEndpointSlot(nSlot);
    } else {
        // The next request becomes the first and takes over the last.
        m_arrEndpoints[nSlot].m_nFirst = request.m_nNextOfEndpoint;
        m_arrPending[request.m_nNextOfEndpoint].m_nLastOfEndpoint = request.m_nLastOfEndpoint;
    }
    ReleaseRequest(nIndex);
    return true;
}

void CPortScanDetector::ReleaseRequest(RequestIndex nIndex) {
    PendingRequest& request = m_arrPending[nIndex];
    if (request.m_nOlder != kNoRequest)
        m_arrPending[request.m_nOlder].m_nNewer = request.m_nNewer;
    else
        m_nOldest = request.m_nNewer;
    if (request.m_nNewer != kNoRequest)
        m_arrPending[request.m_nNewer].m_nOlder = request.m_nOlder;
    else
        m_nNewest = request.m_nOlder;
    request.m_nNewer = m_nFreeList;
    m_nFreeList = nIndex;
    --m_nPendingCount;
}

// Fibonacci hashing: the top bits of the product depend on every bit of the
// key, so endpoints that differ only in the port or the last octet spread out.
std::uint32_t CPortScanDetector::HashTopOf(EndpointKey nKey) {
    return static_cast<std::uint32_t>((nKey * 0x9E3779B97F4A7C15ull) >> 32);
}

std::size_t CPortScanDetector::HomeSlot(std::uint32_t nHashTop) {
    constexpr int kSlotBits = std::countr_zero(kEndpointSlots);
    return nHashTop >> (32 - kSlotBits);
}

std::size_t CPortScanDetector::FindEndpointSlot(EndpointKey nKey) const {
    const std::uint32_t nHashTop = HashTopOf(nKey);
    for (std::size_t nSlot = HomeSlot(nHashTop);; nSlot = NextSlot(nSlot)) {
        const EndpointSlot& slot = m_arrEndpoints[nSlot];
        if (slot.m_nFirst == kNoRequest)
            return nSlot;
        if (slot.m_nHashTop == nHashTop && m_arrPending[slot.m_nFirst].m_nKey == nKey)
            return nSlot;
    }
}

// Backward-shift deletion: later slots of the run whose home is not between
// the hole and themselves move up, so no search ever stops early at the hole
// and no tombstones pile up.
void CPortScanDetector::FreeEndpointSlot(std::size_t nHole) {
    constexpr std::size_t kMask = kEndpointSlots - 1;
    for (std::size_t nSlot = NextSlot(nHole); m_arrEndpoints[nSlot].m_nFirst != kNoRequest;
         nSlot = NextSlot(nSlot)) {
        // Distances along the run, modulo the size of the index.
        const std::size_t nHome = HomeSlot(m_arrEndpoints[nSlot].m_nHashTop);
        if (((nSlot - nHome) & kMask) >= ((nSlot - nHole) & kMask)) {
            m_arrEndpoints[nHole] = m_arrEndpoints[nSlot];
            nHole = nSlot;
        }
    }
    m_arrEndpoints[nHole] = EndpointSlot{};
}

CPortScanDetector& GetPortScanDetector() {
    static CPortScanDetector detector;
    return detector;
}

} // namespace nivlor
