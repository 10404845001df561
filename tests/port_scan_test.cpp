#include "analysis/monitor_settings.h"
#include "analysis/port_scan.h"
#include "settings/profile.h"
#include "support/decoded_packet.h"
#include "support/process_memory.h"
#include "support/report_sandbox.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace nivlor {
namespace {

// This computer is 10.0.0.1; scanners are 10.0.0.x.
constexpr const char* kLocal = "10.0.0.1";

DecodedPacket Segment(FrameDirection nDirection, const char* pszSource, int nSourcePort,
                      const char* pszDestination, int nDestinationPort, std::uint8_t byFlags) {
    DecodedPacket packet =
        test::MakePacket(nDirection, pszSource, nSourcePort, pszDestination, nDestinationPort);
    packet.m_byTcpFlags = byFlags;
    packet.m_nDataLength = 6; // the padding of a minimum-size frame
    return packet;
}

// A request from outside to a local port, with flags 0x02 unless told.
DecodedPacket Syn(const char* pszRemote, int nRemotePort, int nLocalPort,
                  std::uint8_t byFlags = 0x02) {
    return Segment(FrameDirection::ToHost, pszRemote, nRemotePort, kLocal, nLocalPort, byFlags);
}

// This computer's answer from a local port, RST/ACK unless told.
DecodedPacket Answer(int nLocalPort, const char* pszRemote, int nRemotePort,
                     std::uint8_t byFlags = 0x14) {
    return Segment(FrameDirection::FromHost, kLocal, nLocalPort, pszRemote, nRemotePort, byFlags);
}

struct ScanCase {
    const char* pszName;
    std::vector<const char*> safePorts; // "Safeports" port1, port2, ...
    std::vector<DecodedPacket> segments;
    std::vector<std::string> expectedPorts; // the "Ports:" line of each report
    std::size_t nPendingAfter;
    const char* pszLastReported;
};

void PrintTo(const ScanCase& scan, std::ostream* out) {
    *out << scan.pszName;
}

class PortScanTest : public test::ReportSandbox {
protected:
    // The "Type of attack" and "Ports" lines of every report so far.
    std::vector<std::string> ReportedPorts() const {
        std::vector<std::string> ports;
        const std::vector<std::string> lines = m_host.m_log.Lines();
        for (std::size_t i = 0; i + 4 < lines.size(); i += 5) {
            EXPECT_EQ(lines[i + 1], "Type of attack: Possible TCP port scanning");
            ports.push_back(lines[i + 4]);
        }
        EXPECT_EQ(lines.size() % 5, 0u);
        return ports;
    }
};

class PortScanSequenceTest : public PortScanTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(PortScanSequenceTest, ReportsRefusedRequests) {
    const ScanCase& scan = GetParam();
    for (std::size_t i = 0; i < scan.safePorts.size(); ++i)
        ASSERT_TRUE(WriteProfileString("Safeports", ("port" + std::to_string(i + 1)).c_str(),
                                       scan.safePorts[i]));
    GetMonitorSettings(true);

    CPortScanDetector detector;
    for (const DecodedPacket& segment : scan.segments)
        detector.CheckSegment(segment, GetMonitorSettings(false), m_host);

    EXPECT_EQ(ReportedPorts(), scan.expectedPorts);
    EXPECT_EQ(detector.GetPendingCount(), scan.nPendingAfter);
    EXPECT_EQ(detector.GetLastReported(), scan.pszLastReported);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PortScanSequenceTest,
    ::testing::Values(
        ScanCase{.pszName = "RefusedRequestIsReported",
                 .safePorts = {},
                 .segments = {Syn("10.0.0.5", 1042, 23), Answer(23, "10.0.0.5", 1042)},
                 .expectedPorts = {"Ports: 1042->23"},
                 .nPendingAfter = 0,
                 .pszLastReported = "10.0.0.5:1042"},
        ScanCase{.pszName = "SameEndpointIsNotReportedAgain",
                 .safePorts = {},
                 .segments = {Syn("10.0.0.5", 1042, 23), Answer(23, "10.0.0.5", 1042),
                              Syn("10.0.0.5", 1042, 24), Answer(24, "10.0.0.5", 1042)},
                 .expectedPorts = {"Ports: 1042->23"},
                 .nPendingAfter = 0,
                 .pszLastReported = "10.0.0.5:1042"},
        ScanCase{.pszName = "NextSourcePortIsReported",
                 .safePorts = {},
                 .segments = {Syn("10.0.0.5", 1042, 23), Answer(23, "10.0.0.5", 1042),
                              Syn("10.0.0.5", 1043, 23), Answer(23, "10.0.0.5", 1043)},
                 .expectedPorts = {"Ports: 1042->23", "Ports: 1043->23"},
                 .nPendingAfter = 0,
                 .pszLastReported = "10.0.0.5:1043"},
        // Another endpoint in between makes the first one new again.
        ScanCase{.pszName = "EndpointIsReportedAgainAfterAnother",
                 .safePorts = {},
                 .segments = {Syn("10.0.0.5", 1042, 23), Answer(23, "10.0.0.5", 1042),
                              Syn("10.0.0.6", 1042, 23), Answer(23, "10.0.0.6", 1042),
                              Syn("10.0.0.5", 1042, 25), Answer(25, "10.0.0.5", 1042)},
                 .expectedPorts = {"Ports: 1042->23", "Ports: 1042->23", "Ports: 1042->25"},
                 .nPendingAfter = 0,
                 .pszLastReported = "10.0.0.5:1042"},
        // The refusal on the safe port neither reports nor becomes the last
        // report, so 1042 stays the endpoint reported last.
        ScanCase{.pszName = "SafePortRemovesTheRequestSilently",
                 .safePorts = {"139", "23"},
                 .segments = {Syn("10.0.0.5", 1042, 80), Answer(80, "10.0.0.5", 1042),
                              Syn("10.0.0.5", 1043, 23), Answer(23, "10.0.0.5", 1043),
                              Syn("10.0.0.5", 1042, 81), Answer(81, "10.0.0.5", 1042)},
                 .expectedPorts = {"Ports: 1042->80"},
                 .nPendingAfter = 0,
                 .pszLastReported = "10.0.0.5:1042"},
        ScanCase{.pszName = "ResetOfAConnectionWithoutRequest",
                 .safePorts = {},
                 .segments = {Answer(23, "10.0.0.5", 1042)},
                 .expectedPorts = {},
                 .nPendingAfter = 0,
                 .pszLastReported = "INITIALIZED"},
        // The key is address and port: neither alone matches.
        ScanCase{.pszName = "ResetToAnotherEndpointIsNotMatched",
                 .safePorts = {},
                 .segments = {Syn("10.0.0.5", 1042, 23), Answer(23, "10.0.0.5", 1043),
                              Answer(23, "10.0.0.6", 1042)},
                 .expectedPorts = {},
                 .nPendingAfter = 1,
                 .pszLastReported = "INITIALIZED"},
        ScanCase{.pszName = "SynWithEcnBitsIsNotRecorded",
                 .safePorts = {},
                 .segments = {Syn("10.0.0.5", 1042, 23, 0xC2), Answer(23, "10.0.0.5", 1042)},
                 .expectedPorts = {},
                 .nPendingAfter = 0,
                 .pszLastReported = "INITIALIZED"},
        // A bare reset is no refusal; as any other segment it answers the request.
        ScanCase{.pszName = "BareResetIsNotMatched",
                 .safePorts = {},
                 .segments = {Syn("10.0.0.5", 1042, 23), Answer(23, "10.0.0.5", 1042, 0x04),
                              Answer(23, "10.0.0.5", 1042)},
                 .expectedPorts = {},
                 .nPendingAfter = 0,
                 .pszLastReported = "INITIALIZED"},
        ScanCase{.pszName = "AcceptedConnectionClearsTheRequest",
                 .safePorts = {},
                 .segments = {Syn("10.0.0.5", 1042, 80), Answer(80, "10.0.0.5", 1042, 0x12),
                              Answer(80, "10.0.0.5", 1042)},
                 .expectedPorts = {},
                 .nPendingAfter = 0,
                 .pszLastReported = "INITIALIZED"},
        // Requests only count when they come in; one sent out is any other segment.
        ScanCase{.pszName = "OutgoingSynIsNotARequest",
                 .safePorts = {},
                 .segments = {Answer(1042, "10.0.0.5", 23, 0x02), Answer(1042, "10.0.0.5", 23)},
                 .expectedPorts = {},
                 .nPendingAfter = 0,
                 .pszLastReported = "INITIALIZED"},
        ScanCase{.pszName = "TwoRequestsLeaveOnePending",
                 .safePorts = {},
                 .segments = {Syn("10.0.0.5", 1042, 23), Syn("10.0.0.5", 1042, 23),
                              Answer(23, "10.0.0.5", 1042)},
                 .expectedPorts = {"Ports: 1042->23"},
                 .nPendingAfter = 1,
                 .pszLastReported = "10.0.0.5:1042"},
        ScanCase{.pszName = "SegmentOfTheEndpointClearsOneRequest",
                 .safePorts = {},
                 .segments = {Syn("10.0.0.5", 1042, 23), Syn("10.0.0.5", 1042, 23),
                              Segment(FrameDirection::ToHost, "10.0.0.5", 1042, kLocal, 23, 0x10)},
                 .expectedPorts = {},
                 .nPendingAfter = 1,
                 .pszLastReported = "INITIALIZED"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(PortScanTest, ReportNamesTheScannerAndWritesTheLogFile) {
    CPortScanDetector detector;
    detector.CheckSegment(Syn("10.0.0.5", 1042, 23), GetMonitorSettings(false), m_host);
    detector.CheckSegment(Answer(23, "10.0.0.5", 1042), GetMonitorSettings(false), m_host);
    const std::vector<std::string> lines = m_host.m_log.Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "Source IP: 10.0.0.5 ()");
    const std::vector<std::string> record = LogFileLines();
    ASSERT_EQ(record.size(), 5u);
    EXPECT_EQ(record[3], "Ports: 1042->23");
    // An attack from outside: the warning sound, no trojan removal.
    EXPECT_EQ(Events(),
              std::vector<std::string>{std::string("sound ") + test::kSandboxWarningSound});
}

// The n-th spoofed scanner's address, 10.(1 + n>>16).(n>>8).n: apart from this computer's.
std::string SpoofedAddress(int n) {
    return "10." + std::to_string(1 + ((n >> 16) & 0x7F)) + "." + std::to_string((n >> 8) & 0xFF) +
           "." + std::to_string(n & 0xFF);
}

// A flood of requests that are never answered keeps only the newest ones.
TEST_F(PortScanTest, FloodKeepsTheNewestRequestsUpToTheBound) {
    constexpr int kBound = static_cast<int>(CPortScanDetector::kMaxPendingRequests);
    CPortScanDetector detector;
    for (int n = 0; n <= kBound; ++n)
        detector.CheckSegment(Syn(SpoofedAddress(n).c_str(), 1024, 23), GetMonitorSettings(false),
                              m_host);
    EXPECT_EQ(detector.GetPendingCount(), CPortScanDetector::kMaxPendingRequests);

    // The oldest was dropped: its refusal finds nothing.
    detector.CheckSegment(Answer(23, SpoofedAddress(0).c_str(), 1024), GetMonitorSettings(false),
                          m_host);
    EXPECT_EQ(detector.GetPendingCount(), CPortScanDetector::kMaxPendingRequests);
    detector.CheckSegment(Answer(23, SpoofedAddress(1).c_str(), 1024), GetMonitorSettings(false),
                          m_host);
    detector.CheckSegment(Answer(23, SpoofedAddress(kBound).c_str(), 1024),
                          GetMonitorSettings(false), m_host);
    EXPECT_EQ(detector.GetPendingCount(), CPortScanDetector::kMaxPendingRequests - 2);
    EXPECT_EQ(ReportedPorts(), (std::vector<std::string>{"Ports: 1024->23", "Ports: 1024->23"}));
    EXPECT_EQ(detector.GetLastReported(), SpoofedAddress(kBound) + ":1024");
}

// Dropping the oldest request of an endpoint leaves its later twin waiting.
TEST_F(PortScanTest, BoundDropsOnlyTheOldestOfRepeatedRequests) {
    constexpr int kBound = static_cast<int>(CPortScanDetector::kMaxPendingRequests);
    CPortScanDetector detector;
    detector.CheckSegment(Syn("10.0.0.5", 1042, 23), GetMonitorSettings(false), m_host);
    detector.CheckSegment(Syn("10.0.0.5", 1042, 23), GetMonitorSettings(false), m_host);
    for (int n = 1; n < kBound; ++n)
        detector.CheckSegment(Syn(SpoofedAddress(n).c_str(), 1024, 23), GetMonitorSettings(false),
                              m_host);
    EXPECT_EQ(detector.GetPendingCount(), CPortScanDetector::kMaxPendingRequests);

    detector.CheckSegment(Answer(23, "10.0.0.5", 1042), GetMonitorSettings(false), m_host);
    detector.CheckSegment(Answer(23, "10.0.0.5", 1042), GetMonitorSettings(false), m_host);
    detector.CheckSegment(Answer(23, SpoofedAddress(1).c_str(), 1024), GetMonitorSettings(false),
                          m_host);
    EXPECT_EQ(ReportedPorts(), (std::vector<std::string>{"Ports: 1042->23", "Ports: 1024->23"}));
    EXPECT_EQ(detector.GetPendingCount(), CPortScanDetector::kMaxPendingRequests - 2);
}

// The tables are sized for the bound, yet a detector takes memory only for
// the pages its requests write: the desktop program holds one all its life,
// mostly with nothing waiting. Destroyed, a detector gives its tables back.
TEST_F(PortScanTest, DetectorTakesMemoryOnlyForWhatItHolds) {
    constexpr int kDetectors = 4;
    constexpr int kRequests = 16;
    constexpr long kKilobytesPerDetector = 256;
    const long nResidentBefore = test::ResidentKilobytes();
    const long nMappedBefore = test::MappedKilobytes();
    {
        std::vector<std::unique_ptr<CPortScanDetector>> detectors;
        for (int i = 0; i < kDetectors; ++i) {
            auto& detector = detectors.emplace_back(std::make_unique<CPortScanDetector>());
            for (int n = 0; n < kRequests; ++n)
                detector->CheckSegment(Syn(SpoofedAddress(n).c_str(), 1024, 23),
                                       GetMonitorSettings(false), m_host);
            EXPECT_EQ(detector->GetPendingCount(), static_cast<std::size_t>(kRequests));
        }
        EXPECT_LT(test::ResidentKilobytes() - nResidentBefore,
                  kDetectors * kKilobytesPerDetector);
    }
    EXPECT_LT(test::MappedKilobytes() - nMappedBefore, kKilobytesPerDetector);
}

struct RemoteEndpoint {
    std::uint32_t m_dwAddress; // network order
    int m_nPort;
};

// The table as first written, to compare with: requests in arrival order in
// a queue, the oldest pushed out at the bound, an answer taking the oldest
// request of its endpoint.
class CPendingQueueModel {
public:
    void Add(const RemoteEndpoint& remote) {
        if (m_queue.size() >= CPortScanDetector::kMaxPendingRequests)
            RemoveFirst(KeyEndpoint(m_queue.front()));
        m_queue.push_back(EndpointKey(remote));
        ++m_counts[EndpointKey(remote)];
    }
    bool RemoveFirst(const RemoteEndpoint& remote) {
        const std::uint64_t nKey = EndpointKey(remote);
        // The counts spare a search of the whole queue for an endpoint with none.
        const auto found = m_counts.find(nKey);
        if (found == m_counts.end())
            return false;
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), nKey));
        if (--found->second == 0)
            m_counts.erase(found);
        return true;
    }
    std::size_t Size() const { return m_queue.size(); }
    // The endpoint of the request waiting at nPosition, the oldest at 0.
    RemoteEndpoint At(std::size_t nPosition) const { return KeyEndpoint(m_queue[nPosition]); }

private:
    static std::uint64_t EndpointKey(const RemoteEndpoint& remote) {
        return (static_cast<std::uint64_t>(remote.m_dwAddress) << 16) |
               static_cast<std::uint64_t>(remote.m_nPort);
    }
    static RemoteEndpoint KeyEndpoint(std::uint64_t nKey) {
        return {static_cast<std::uint32_t>(nKey >> 16), static_cast<int>(nKey & 0xFFFFu)};
    }

    std::deque<std::uint64_t> m_queue;
    std::unordered_map<std::uint64_t, int> m_counts;
};

std::string EndpointText(const RemoteEndpoint& remote) {
    char szAddress[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &remote.m_dwAddress, szAddress, sizeof szAddress);
    return std::string(szAddress) + ":" + std::to_string(remote.m_nPort);
}

DecodedPacket Segment(FrameDirection nDirection, const RemoteEndpoint& remote, int nLocalPort,
                      std::uint8_t byFlags) {
    DecodedPacket packet = Segment(nDirection, kLocal, nLocalPort, kLocal, nLocalPort, byFlags);
    if (nDirection == FrameDirection::ToHost) {
        packet.m_dwSourceAddress = remote.m_dwAddress;
        packet.m_nSourcePort = remote.m_nPort;
    } else {
        packet.m_dwDestinationAddress = remote.m_dwAddress;
        packet.m_nDestinationPort = remote.m_nPort;
    }
    return packet;
}

// A random mix of requests, refusals and other segments. Three answers in
// four go to the endpoint of a waiting request, picked from a stretch of the
// arrival order; the fourth to any endpoint.
struct TableCase {
    const char* pszName;
    std::size_t nEndpoints;      // remote endpoints, random addresses and ports
    int nHotPercent;             // requests from the first endpoint
    int nRequestPercent;         // SYNs to this computer
    int nRefusalPercent;         // RST/ACKs from it; the rest are other segments
    std::size_t nAnsweredOldest; // the stretch, in places from the oldest request
    std::size_t nAnsweredNewest;
    int nSegments;
};

void PrintTo(const TableCase& table, std::ostream* out) {
    *out << table.pszName;
}

class PortScanTableTest : public PortScanTest, public ::testing::WithParamInterface<TableCase> {};

// After every segment the number waiting and the endpoint reported last are
// the model's; refusals come from a safe port but one in a hundred.
TEST_P(PortScanTableTest, KeepsWhatTheQueueKeeps) {
    const TableCase& table = GetParam();
    constexpr int kSafePort = 23;
    constexpr int kReportedPort = 80;
    MonitorSettings settings;
    settings.m_anSafePorts[0] = kSafePort;

    std::mt19937 random(1234567u);
    std::vector<RemoteEndpoint> endpoints(table.nEndpoints);
    for (RemoteEndpoint& endpoint : endpoints)
        endpoint = {htonl(0x0B000000u | (random() & 0x00FFFFFFu)),
                    static_cast<int>(1 + random() % 65535)};

    CPortScanDetector detector;
    CPendingQueueModel model;
    std::string strLastReported = "INITIALIZED";
    std::size_t nReports = 0;
    for (int nSegment = 0; nSegment < table.nSegments; ++nSegment) {
        const int nKind = static_cast<int>(random() % 100);
        RemoteEndpoint remote = endpoints[random() % endpoints.size()];
        if (nKind < table.nRequestPercent) {
            if (static_cast<int>(random() % 100) < table.nHotPercent)
                remote = endpoints[0];
        } else if (model.Size() > table.nAnsweredOldest && random() % 4 != 0) {
            const std::size_t nStretch =
                std::min(model.Size() - 1, table.nAnsweredNewest) - table.nAnsweredOldest + 1;
            remote = model.At(table.nAnsweredOldest + random() % nStretch);
        }

        if (nKind < table.nRequestPercent) {
            detector.CheckSegment(Segment(FrameDirection::ToHost, remote, kSafePort, 0x02),
                                  settings, m_host);
            model.Add(remote);
        } else if (nKind < table.nRequestPercent + table.nRefusalPercent) {
            const int nLocalPort = random() % 100 == 0 ? kReportedPort : kSafePort;
            detector.CheckSegment(Segment(FrameDirection::FromHost, remote, nLocalPort, 0x14),
                                  settings, m_host);
            if (model.RemoveFirst(remote) && nLocalPort == kReportedPort &&
                EndpointText(remote) != strLastReported) {
                strLastReported = EndpointText(remote);
                ++nReports;
            }
        } else {
            // Acknowledgements either way.
            const FrameDirection nDirection =
                nSegment % 2 == 0 ? FrameDirection::ToHost : FrameDirection::FromHost;
            detector.CheckSegment(Segment(nDirection, remote, kSafePort, 0x10), settings, m_host);
            model.RemoveFirst(remote);
        }
        if (detector.GetPendingCount() != model.Size() ||
            detector.GetLastReported() != strLastReported) {
            FAIL() << "segment " << nSegment << ": " << detector.GetPendingCount()
                   << " waiting, the model " << model.Size() << "; last reported "
                   << detector.GetLastReported() << ", the model " << strLastReported;
        }
    }
    EXPECT_EQ(ReportedPorts().size(), nReports);
}

INSTANTIATE_TEST_SUITE_P(
    RandomSegments, PortScanTableTest,
    ::testing::Values(
        // The table stays full; answers go to the requests next to be pushed out.
        TableCase{.pszName = "FullTableUnderRandomEndpointsPushesOutTheOldest",
                  .nEndpoints = 1 << 20,
                  .nHotPercent = 0,
                  .nRequestPercent = 80,
                  .nRefusalPercent = 15,
                  .nAnsweredOldest = 0,
                  .nAnsweredNewest = 2000,
                  .nSegments = 300000},
        // Half the requests from one endpoint: pushing out its oldest, not
        // another of its requests, decides when the others' requests go.
        TableCase{.pszName = "ManyRequestsOfOneEndpoint",
                  .nEndpoints = 1 << 20,
                  .nHotPercent = 50,
                  .nRequestPercent = 80,
                  .nRefusalPercent = 15,
                  .nAnsweredOldest = 0,
                  .nAnsweredNewest = 2000,
                  .nSegments = 300000},
        // Endpoints whose requests run out and come back, again and again.
        TableCase{.pszName = "FewEndpointsEmptiedAndRefilled",
                  .nEndpoints = 3,
                  .nHotPercent = 0,
                  .nRequestPercent = 45,
                  .nRefusalPercent = 40,
                  .nAnsweredOldest = 0,
                  .nAnsweredNewest = 16,
                  .nSegments = 300000},
        // Answers to requests anywhere in the arrival order.
        TableCase{.pszName = "AnswersFromTheMiddleOfTheArrivalOrder",
                  .nEndpoints = 1 << 20,
                  .nHotPercent = 0,
                  .nRequestPercent = 55,
                  .nRefusalPercent = 35,
                  .nAnsweredOldest = 1000,
                  .nAnsweredNewest = 3000,
                  .nSegments = 300000}),
    [](const auto& info) { return std::string(info.param.pszName); });

} // namespace
} // namespace nivlor
