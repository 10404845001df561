// Recognises probes of closed TCP ports: a SYN from outside answered by this
// computer's RST/ACK.
#pragma once

#include "analysis/decode.h"
#include "analysis/monitor_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nivlor {

class IMainWindowHost;

class CPortScanDetector {
public:
    // Connection requests waiting for an answer beyond this many push out the
    // oldest: a SYN flood from spoofed addresses must not grow memory for ever.
    static constexpr std::size_t kMaxPendingRequests = 65536;

    CPortScanDetector();

    // Every TCP segment to or from this computer; a port among the settings'
    // safe ports is never reported.
    void CheckSegment(const DecodedPacket& packet, const MonitorSettings& settings,
                      IMainWindowHost& mainWindow);

    // Connection requests seen and not yet answered, duplicates counted.
    std::size_t GetPendingCount() const { return m_nPendingCount; }
    // "a.b.c.d:port" of the remote endpoint last reported; "INITIALIZED" before any report.
    const std::string& GetLastReported() const { return m_strLastReported; }

private:
    // Address in host order above the port: one integer per endpoint.
    using EndpointKey = std::uint64_t;
    using RequestIndex = std::uint32_t;
    static constexpr RequestIndex kNoRequest = 0xFFFFFFFFu;
    // Keys have 48 bits, so this one marks a free slot of the index.
    static constexpr EndpointKey kNoEndpoint = ~EndpointKey{0};
    // Twice the bound and a power of two: the index is at most half full, so
    // its probe runs stay short.
    static constexpr std::size_t kEndpointSlots = 2 * kMaxPendingRequests;
    static_assert((kEndpointSlots & (kEndpointSlots - 1)) == 0);

    // One unanswered request, linked in arrival order and to the next request
    // of the same endpoint.
    struct PendingRequest {
        EndpointKey m_nKey = 0;
        RequestIndex m_nOlder = kNoRequest;
        RequestIndex m_nNewer = kNoRequest;
        RequestIndex m_nNextOfEndpoint = kNoRequest;
    };
    // A slot of the index: an endpoint with requests waiting, oldest first.
    struct EndpointRequests {
        EndpointKey m_nKey = kNoEndpoint;
        RequestIndex m_nFirst = kNoRequest;
        RequestIndex m_nLast = kNoRequest;
    };

    void AddPending(EndpointKey nKey);
    // Removes the oldest request of nKey; false when it has none.
    bool RemoveFirstPending(EndpointKey nKey);
    void ReleaseRequest(RequestIndex nIndex);
    static std::size_t HomeSlot(EndpointKey nKey);
    static std::size_t NextSlot(std::size_t nSlot) { return (nSlot + 1) & (kEndpointSlots - 1); }
    // The slot holding nKey, or the free slot where it would go.
    std::size_t FindEndpointSlot(EndpointKey nKey) const;
    void FreeEndpointSlot(std::size_t nSlot);

    // Both sized once for the bound, so no segment allocates or moves a
    // request. Released requests are chained through m_nNewer.
    std::vector<PendingRequest> m_arrPending;
    // Open addressing with linear probing over the endpoints that have requests.
    std::vector<EndpointRequests> m_arrEndpoints;
    RequestIndex m_nOldest = kNoRequest;
    RequestIndex m_nNewest = kNoRequest;
    RequestIndex m_nFreeList = kNoRequest;
    RequestIndex m_nNeverUsed = 0; // requests below it have been used
    std::size_t m_nPendingCount = 0;
    std::string m_strLastReported = "INITIALIZED";
};

// The process-wide detector.
CPortScanDetector& GetPortScanDetector();

// Called by the dispatcher for every TCP segment to or from this computer:
// the process-wide detector's CheckSegment, inline so the frame path makes
// no call of its own for it.
inline void DetectPortScan(const DecodedPacket& packet, const MonitorSettings& settings,
                           IMainWindowHost& mainWindow) {
    GetPortScanDetector().CheckSegment(packet, settings, mainWindow);
}

} // namespace nivlor
