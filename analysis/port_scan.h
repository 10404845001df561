// Recognises probes of closed TCP ports: a SYN from outside answered by this
// computer's RST/ACK.
#pragma once

#include "analysis/decode.h"
#include "analysis/monitor_settings.h"
#include "platform/memory/zero_page_array.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace nivlor {

class IMainWindowHost;

class CPortScanDetector {
public:
    // Connection requests waiting for an answer beyond this many push out the
    // oldest: a SYN flood from spoofed addresses must not grow memory for ever.
    static constexpr std::size_t kMaxPendingRequests = 65536;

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
    // Requests are numbered from 1, so that the zero bytes of an untouched
    // page read as "no request" and no constructor has to write the tables.
    using RequestIndex = std::uint32_t;
    static constexpr RequestIndex kNoRequest = 0;
    // Twice the bound and a power of two: the index is at most half full, so
    // its probe runs stay short.
    static constexpr std::size_t kEndpointSlots = 2 * kMaxPendingRequests;
    static_assert((kEndpointSlots & (kEndpointSlots - 1)) == 0);
    // A slot of the index: the endpoint's first request, kNoRequest in a
    // free slot, and the top of its key's hash, so that a probe reads only
    // the request of a slot that very likely holds its key and a deletion
    // finds a slot's home without reading any.
    struct EndpointSlot {
        RequestIndex m_nFirst;
        std::uint32_t m_nHashTop;
    };
    // One unanswered request, linked in arrival order and to the next request
    // of the same endpoint.
    struct PendingRequest {
        EndpointKey m_nKey;
        RequestIndex m_nOlder;
        RequestIndex m_nNewer;
        RequestIndex m_nNextOfEndpoint;
        // Up to date in the first request of the endpoint only.
        RequestIndex m_nLastOfEndpoint;
    };

    void AddPending(EndpointKey nKey);
    // Removes the oldest request of nKey; false when it has none.
    bool RemoveFirstPending(EndpointKey nKey);
    void ReleaseRequest(RequestIndex nIndex);
    static std::uint32_t HashTopOf(EndpointKey nKey);
    static std::size_t HomeSlot(std::uint32_t nHashTop);
    static std::size_t NextSlot(std::size_t nSlot) { return (nSlot + 1) & (kEndpointSlots - 1); }
    // The slot holding nKey, or the free slot where it would go.
    std::size_t FindEndpointSlot(EndpointKey nKey) const;
    void FreeEndpointSlot(std::size_t nSlot);

    // Both sized once for the bound, so no segment allocates or moves a
    // request; on zero pages, so only the parts in use take memory.
    // Released requests are chained through m_nNewer; request 0 is never used.
    CZeroPageArray<PendingRequest> m_arrPending{kMaxPendingRequests + 1};
    // Open addressing with linear probing over the endpoints that have
    // requests; the key is the first request's.
    CZeroPageArray<EndpointSlot> m_arrEndpoints{kEndpointSlots};
    RequestIndex m_nOldest = kNoRequest;
    RequestIndex m_nNewest = kNoRequest;
    RequestIndex m_nFreeList = kNoRequest;
    RequestIndex m_nNeverUsed = 1; // requests below it have been used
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
