/*
 * Feeds single TCP segments to DetectNetBus and compares the events, the log lines and the log
 * file record it leaves behind. The parameterized test builds a complete frame from a table row,
 * pads it if asked and decodes it layer by layer, so the detector sees the length and direction
 * that the decoders produce. The state test skips the decoders and fills a DecodedPacket by hand
 * to send the same segment twice. Data and Text build the payloads, and their exact sizes matter
 * because the rules depend on length as well as on content and offset.
 */
#include "analysis/decode.h"
#include "analysis/netbus.h"
#include "support/frame_builder.h"
#include "support/report_sandbox.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace nivlor {
namespace {

using test::Bytes;

// Recognized at offset 16, where it ends at byte 28. The table shows that fitting is not enough: a
// segment of 31 bytes is refused and one of 40 is accepted.
const Bytes kPatternA = {0x5B, 0xBC, 0x62, 0xAE, 0x64, 0xB7, 0x6E, 0x84, 0x8C, 0xBC, 0x68, 0xAF};
// Recognized at offset 8, so it ends at byte 16 and a 16-byte segment holds it with nothing to
// spare.
const Bytes kPatternB = {0x05, 0x00, 0x41, 0x0C, 0x6B, 0x1F, 0x5D, 0x28};

// The terminating null is left out, so "NetBus 1.70\r" gives 12 bytes. The length cases count on
// this.
Bytes Text(const char* pszText) {
    return Bytes(pszText, pszText + std::strlen(pszText));
}

// nLength bytes of 0x20 with each pattern laid in at its offset.
Bytes Data(std::size_t nLength, std::vector<std::pair<std::size_t, Bytes>> placed) {
    // The filler keeps the bytes around the patterns from matching by themselves.
    Bytes data(nLength, 0x20);
    // Offset plus pattern size must not exceed nLength, since the copy does not grow the buffer:
    // 16 + 12 = 28 fits in 31. Where two patterns overlap, the later one overwrites the earlier.
    for (const auto& [nOffset, pattern] : placed)
        std::copy(pattern.begin(), pattern.end(), data.begin() + nOffset);
    return data;
}

// The event expected first from a report that plays its sound; the removal event follows it.
const std::string kInfected = std::string("sound ") + test::kSandboxInfectedSound;

// One table row. The table uses designated initializers, which must follow the order of
// declaration, so moving a field here means moving it in every row.
struct NetBusCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* pszName;
    FrameDirection nDirection;
    // The payload before any padding is added.
    Bytes data;
    bool bPadToMinimum; // the frame padded with byPad as a sending card does
    // Read only when bPadToMinimum is set.
    std::uint8_t byPad;
    bool bKeyhook; // KEYHOOK.DLL in the Windows directory
    // The length after decoding, which counts padding: the five bytes of "NetBu" become 6 in a
    // padded frame.
    int nDataLength;
    const char* pszAttack; // null: no report at all
    // Empty both when nothing is reported and when the report is silent; pszAttack tells the two
    // apart.
    std::vector<std::string> expectedEvents;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const NetBusCase& netBus, std::ostream* out) {
    *out << netBus.pszName;
}

class NetBusTest : public test::ReportSandbox, public ::testing::WithParamInterface<NetBusCase> {};

// The peer 10.0.0.5:20034 and this computer 10.0.0.1:1100; the segment goes
// through the real decoders, so the data length includes any padding.
TEST_P(NetBusTest, ReportsTheFirstRuleThatMatches) {
    const NetBusCase& netBus = GetParam();
    // The file has to be in place before detection runs. The banner cases depend on it, while the
    // pattern cases are reported without it.
    if (netBus.bKeyhook)
        PutInWindowsDirectory("KEYHOOK.DLL");
    // Set before decoding, because the frame below carries this address as its destination or its
    // source and the decoded direction has to come out to match.
    SetHostMacAddress(test::kHostMac);
    const bool bIncoming = netBus.nDirection == FrameDirection::ToHost;
    Bytes frame = bIncoming ? test::TcpFrame(test::kHostMac, test::kPeerMac, "10.0.0.5", 20034,
                                             "10.0.0.1", 1100, 0x18, netBus.data)
                            : test::TcpFrame(test::kPeerMac, test::kHostMac, "10.0.0.1", 1100,
                                             "10.0.0.5", 20034, 0x18, netBus.data);
    // Ethernet, IP and TCP headers without options take 14 + 20 + 20 = 54 bytes, and the minimum
    // frame without its checksum is 60, which leaves 6 bytes of data. "NetBu" therefore gains
    // exactly one padding byte.
    if (netBus.bPadToMinimum)
        frame = test::PaddedToMinimum(frame, netBus.byPad);
    std::optional<EthernetView> ethernet =
        DecodeEthernet(frame.data(), static_cast<int>(frame.size()));
    // Each decoder returns an optional that the next step dereferences, so the test has to stop
    // here if it is empty.
    ASSERT_TRUE(ethernet);
    std::optional<IpView> ip = DecodeIp(*ethernet);
    ASSERT_TRUE(ip);
    std::optional<DecodedPacket> segment = DecodeTcp(*ip);
    ASSERT_TRUE(segment);
    // Length and direction are checked ahead of detection, so that a decoding error shows up as
    // such and not as a rule that failed to match.
    ASSERT_EQ(segment->m_nDataLength, netBus.nDataLength);
    ASSERT_EQ(segment->m_nDirection, netBus.nDirection);

    DetectNetBus(*segment, GetMonitorSettings(false), m_host);

    // The comparison includes order: the sound comes before the removal.
    EXPECT_EQ(Events(), netBus.expectedEvents);
    const std::vector<std::string> lines = m_host.m_log.Lines();
    // A segment that matches no rule must leave both the log and the log file empty. The early
    // return is needed as the checks below index into a report of five lines.
    if (!netBus.pszAttack) {
        EXPECT_TRUE(lines.empty());
        EXPECT_TRUE(LogFileLines().empty());
        return;
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], std::string("Type of attack: ") + netBus.pszAttack);
    // The report names the other party, whichever way the segment went.
    EXPECT_EQ(lines[3], "Source IP: 10.0.0.5 ()");
    // Unlike the address line, the ports keep the direction of the segment: one sent by this
    // computer reads 1100->20034.
    EXPECT_EQ(lines[4], bIncoming ? "Ports: 20034->1100" : "Ports: 1100->20034");
    const std::vector<std::string> record = LogFileLines();
    ASSERT_EQ(record.size(), 5u);
    // The file record also has five lines but begins with the type of attack, which is the second
    // line of the log.
    EXPECT_EQ(record[0], lines[1]);
}

// Expected from the banner rule, together with "removal 0".
constexpr const char* kNetBus1 = "Attention! NetBus 1.x intrusion";
// Shared by both pattern rules, so the title does not tell which one matched. The events do:
// pattern B gives a sound and "removal 1", pattern A gives none.
constexpr const char* kNetBus2Pro = "Attention! NetBus 2.0 Pro intrusion";

// The rows probe the edges of each rule. The banner has to start at offset 0 in 6 to 14 bytes of
// data: 5 and 15 fail, and one leading blank is enough to miss it. Pattern B is tried in 16 and 20
// bytes, pattern A in 31 and 40. The last row moves each pattern one byte past its offset, to 9
// and 17, so neither matches.
INSTANTIATE_TEST_SUITE_P(
    Segments, NetBusTest,
    ::testing::Values(NetBusCase{.pszName = "BannerIn12Bytes",
                                 .nDirection = FrameDirection::ToHost,
                                 .data = Text("NetBus 1.70\r"),
                                 .bPadToMinimum = false,
                                 .byPad = 0,
                                 .bKeyhook = true,
                                 .nDataLength = 12,
                                 .pszAttack = kNetBus1,
                                 .expectedEvents = {kInfected, "removal 0"}},
                      // Without the key hook library the banner is no sign of a server here.
                      NetBusCase{.pszName = "BannerWithoutKeyhookIsDropped",
                                 .nDirection = FrameDirection::ToHost,
                                 .data = Text("NetBus 1.70\r"),
                                 .bPadToMinimum = false,
                                 .byPad = 0,
                                 .bKeyhook = false,
                                 .nDataLength = 12,
                                 .pszAttack = nullptr,
                                 .expectedEvents = {}},
                      NetBusCase{.pszName = "BannerSentByThisComputer",
                                 .nDirection = FrameDirection::FromHost,
                                 .data = Text("NetBus 1.70\r"),
                                 .bPadToMinimum = false,
                                 .byPad = 0,
                                 .bKeyhook = true,
                                 .nDataLength = 12,
                                 .pszAttack = kNetBus1,
                                 .expectedEvents = {kInfected, "removal 0"}},
                      NetBusCase{.pszName = "BannerIn14Bytes",
                                 .nDirection = FrameDirection::ToHost,
                                 .data = Text("NetBus 1.70\r\n\r"),
                                 .bPadToMinimum = false,
                                 .byPad = 0,
                                 .bKeyhook = true,
                                 .nDataLength = 14,
                                 .pszAttack = kNetBus1,
                                 .expectedEvents = {kInfected, "removal 0"}},
                      NetBusCase{.pszName = "BannerIn15BytesIsTooLong",
                                 .nDirection = FrameDirection::ToHost,
                                 .data = Text("NetBus 1.70\r\n\r\n"),
                                 .bPadToMinimum = false,
                                 .byPad = 0,
                                 .bKeyhook = true,
                                 .nDataLength = 15,
                                 .pszAttack = nullptr,
                                 .expectedEvents = {}},
                      NetBusCase{.pszName = "FiveBytesAreTooShort",
                                 .nDirection = FrameDirection::ToHost,
                                 .data = Text("NetBu"),
                                 .bPadToMinimum = false,
                                 .byPad = 0,
                                 .bKeyhook = true,
                                 .nDataLength = 5,
                                 .pszAttack = nullptr,
                                 .expectedEvents = {}},
                      // A bare banner fills a minimum-size frame exactly.
                      NetBusCase{.pszName = "BannerInMinimumSizeFrame",
                                 .nDirection = FrameDirection::ToHost,
                                 .data = Text("NetBus"),
                                 .bPadToMinimum = true,
                                 .byPad = 0,
                                 .bKeyhook = true,
                                 .nDataLength = 6,
                                 .pszAttack = kNetBus1,
                                 .expectedEvents = {kInfected, "removal 0"}},
                      // Padding is part of the data: the padded length is what is tested.
                      NetBusCase{.pszName = "PaddingCompletesTheBanner",
                                 .nDirection = FrameDirection::ToHost,
                                 .data = Text("NetBu"),
                                 .bPadToMinimum = true,
                                 .byPad = 's',
                                 .bKeyhook = true,
                                 .nDataLength = 6,
                                 .pszAttack = kNetBus1,
                                 .expectedEvents = {kInfected, "removal 0"}},
                      NetBusCase{.pszName = "BannerElsewhereIsIgnored",
                                 .nDirection = FrameDirection::ToHost,
                                 .data = Text(" NetBus 1.70"),
                                 .bPadToMinimum = false,
                                 .byPad = 0,
                                 .bKeyhook = true,
                                 .nDataLength = 12,
                                 .pszAttack = nullptr,
                                 .expectedEvents = {}},
                      // Pattern A wins and makes a silent report, although pattern B is there too.
                      NetBusCase{.pszName = "PatternAWinsOverPatternB",
                                 .nDirection = FrameDirection::ToHost,
                                 .data = Data(40, {{8, kPatternB}, {16, kPatternA}}),
                                 .bPadToMinimum = false,
                                 .byPad = 0,
                                 .bKeyhook = false,
                                 .nDataLength = 40,
                                 .pszAttack = kNetBus2Pro,
                                 .expectedEvents = {}},
                      NetBusCase{.pszName = "PatternAIn31BytesIsTooShort",
                                 .nDirection = FrameDirection::ToHost,
                                 .data = Data(31, {{16, kPatternA}}),
                                 .bPadToMinimum = false,
                                 .byPad = 0,
                                 .bKeyhook = false,
                                 .nDataLength = 31,
                                 .pszAttack = nullptr,
                                 .expectedEvents = {}},
                      NetBusCase{.pszName = "PatternBIn20Bytes",
                                 .nDirection = FrameDirection::ToHost,
                                 .data = Data(20, {{8, kPatternB}}),
                                 .bPadToMinimum = false,
                                 .byPad = 0,
                                 .bKeyhook = false,
                                 .nDataLength = 20,
                                 .pszAttack = kNetBus2Pro,
                                 .expectedEvents = {kInfected, "removal 1"}},
                      NetBusCase{.pszName = "PatternBIn16Bytes",
                                 .nDirection = FrameDirection::FromHost,
                                 .data = Data(16, {{8, kPatternB}}),
                                 .bPadToMinimum = false,
                                 .byPad = 0,
                                 .bKeyhook = false,
                                 .nDataLength = 16,
                                 .pszAttack = kNetBus2Pro,
                                 .expectedEvents = {kInfected, "removal 1"}},
                      // Rule C is for short segments only, even when they begin with the banner.
                      NetBusCase{
                          .pszName = "PatternsOutOfPlace",
                          .nDirection = FrameDirection::ToHost,
                          .data = Data(40, {{0, Text("NetBus")}, {9, kPatternB}, {17, kPatternA}}),
                          .bPadToMinimum = false,
                          .byPad = 0,
                          .bKeyhook = true,
                          .nDataLength = 40,
                          .pszAttack = nullptr,
                          .expectedEvents = {}}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Kept apart from NetBusTest because that fixture takes its input from a table row, which a plain
// TEST_F does not have.
class NetBusStateTest : public test::ReportSandbox {};

// No state between segments: each matching segment is reported again.
TEST_F(NetBusStateTest, EveryMatchingSegmentIsReported) {
    // Value initialization zeroes the packet, so the pattern copied in below is the only content
    // that can match.
    DecodedPacket segment{};
    segment.m_nDirection = FrameDirection::ToHost;
    // Must be set by hand, since no decoder runs here. 20 bytes with the pattern at offset 8
    // repeats the PatternBIn20Bytes row.
    segment.m_nDataLength = 20;
    std::copy(kPatternB.begin(), kPatternB.end(), segment.m_abData + 8);
    DetectNetBus(segment, GetMonitorSettings(false), m_host);
    DetectNetBus(segment, GetMonitorSettings(false), m_host);
    // Two reports of five lines each; a detector that remembered the first segment would stop at
    // 5.
    EXPECT_EQ(m_host.m_log.GetLineCount(), 10);
    EXPECT_EQ(Events(), (std::vector<std::string>{kInfected, "removal 1", kInfected, "removal 1"}));
}

} // namespace
} // namespace nivlor
