#include "analysis/monitor_settings.h"
#include "analysis/port_scan.h"
#include "settings/profile.h"
#include "support/decoded_packet.h"
#include "support/report_sandbox.h"

#include <gtest/gtest.h>
#include <string>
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

} // namespace
} // namespace nivlor
