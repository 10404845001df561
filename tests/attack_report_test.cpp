/*
 * Passes hand-made packets to ShowAttack and checks what comes out: lines in the host's window,
 * records in nivlor.log, and the sequence of sounds and removals. The sandbox fixture supplies the
 * recording host and the folders; a test sets up files, profile values or the hidden state first,
 * because the report depends on them. Events and lines accumulate over the calls within a test, so
 * expected counts cover all reports made so far. The time text and the host name look-up are
 * tested directly, without a report.
 */
#include "analysis/attack_report.h"
#include "analysis/attack_report_detail.h"
#include "platform/net/reverse_lookup.h"
#include "settings/profile.h"
#include "support/decoded_packet.h"
#include "support/nivlor_reg.h"
#include "support/report_sandbox.h"
#include "support/text_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using test::MakePacket;

constexpr const char* kWarningSound = test::kSandboxWarningSound;
constexpr const char* kInfectedSound = test::kSandboxInfectedSound;

class AttackReportTest : public test::ReportSandbox {
protected:
    std::vector<std::string> FileLines() const { return LogFileLines(); }
    // The unnamed stream is closed at the end of the statement, so the file is on disk before the
    // report looks for it.
    void Touch(const fs::path& path) { std::ofstream(path) << "MZ"; }
};

// One combination of attack, direction and infection, the files found on the disk, and the outcome
// expected from them.
struct CourseCase {
    const char* pszName;
    AttackType nType;
    FrameDirection nDirection;
    bool bInfected;
    const char* pszWindowsFile; // created in the Windows directory, or null
    const char* pszSystemFile;  // created in its system folder, or null
    // In the order they must happen: the sound comes before the removal.
    std::vector<std::string> expectedEvents;
    const char* pszAttackText; // null: no report at all
};

// GoogleTest finds this function by the argument's type and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const CourseCase& course, std::ostream* out) {
    *out << course.pszName;
}

// The fixture already derives from the test base class, so the parameter comes through
// WithParamInterface. TestWithParam would bring in that base a second time.
class CourseTest : public AttackReportTest, public ::testing::WithParamInterface<CourseCase> {};

TEST_P(CourseTest, SoundRemovalAndReportFollowTheCourse) {
    const CourseCase& course = GetParam();
    // The files have to exist before ShowAttack runs, since their presence decides whether an
    // infection is reported at all.
    if (course.pszWindowsFile)
        Touch(m_windows / course.pszWindowsFile);
    if (course.pszSystemFile)
        Touch(m_windows / "system" / course.pszSystemFile);
    // The remote side is the address that is not this computer's.
    const bool bOutgoing = course.nDirection == FrameDirection::FromHost;
    DecodedPacket packet =
        bOutgoing ? MakePacket(course.nDirection, "10.0.0.1", 31337, "127.0.0.1", 1042)
                  : MakePacket(course.nDirection, "127.0.0.1", 1042, "10.0.0.1", 31337);

    // The result is 0 even for the courses that end without a report.
    EXPECT_EQ(ShowAttack(course.nType, packet, IpProtocolKind::Tcp, course.bInfected, m_host), 0);

    EXPECT_EQ(Events(), course.expectedEvents);
    // A removal runs before any report line is written.
    for (int nLines : LinesBeforeRemovals())
        EXPECT_EQ(nLines, 0);
    std::vector<std::string> lines = m_host.m_log.Lines();
    // Without a report nothing may be left behind: no line in the window, and the log file is not
    // even created.
    if (!course.pszAttackText) {
        EXPECT_TRUE(lines.empty());
        EXPECT_FALSE(fs::exists(m_work / "nivlor.log"));
        return;
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], std::string("Type of attack: ") + course.pszAttackText);
    EXPECT_EQ(lines[3], "Source IP: 127.0.0.1 (localhost)");
    // The ports follow the packet, except in a port scan. There the packet is this computer's
    // answer, going from 31337 to 1042, and the line turns it round to show the scanner's port
    // first.
    const char* pszPorts = course.nType == AttackType::AttackPortScan ? "Ports: 1042->31337"
                           : bOutgoing                                ? "Ports: 31337->1042"
                                                                      : "Ports: 1042->31337";
    EXPECT_EQ(lines[4], pszPorts);
    std::vector<std::string> record = FileLines();
    // The file has five lines per report like the window, but its separator comes last, so its
    // first line equals the window's second.
    ASSERT_EQ(record.size(), 5u);
    EXPECT_EQ(record[0], lines[1]);
}

// The form in which the sandbox records a sound: the word, a space and the path that was to be
// played.
const std::string kWarning = std::string("sound ") + kWarningSound;
const std::string kInfected = std::string("sound ") + kInfectedSound;

// An infected Back Orifice or NetBus 1.x course is reported only if its file is found, in the
// system folder for the one and in the Windows folder for the other. NetBus 2.0 Pro needs no file,
// and when not infected it is reported without a sound. The number after "removal" depends on the
// attack: 0, 1 and 2 for NetBus 1.x, NetBus 2.0 Pro and Back Orifice. The case names become part
// of the test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Courses, CourseTest,
    ::testing::Values(CourseCase{"BackOrificeServerWithoutWindll",
                                 AttackType::AttackBackOrifice,
                                 FrameDirection::FromHost,
                                 true,
                                 nullptr,
                                 nullptr,
                                 {},
                                 nullptr},
                      CourseCase{"BackOrificeServerWithWindll",
                                 AttackType::AttackBackOrifice,
                                 FrameDirection::FromHost,
                                 true,
                                 nullptr,
                                 "WINDLL.DLL",
                                 {kInfected, "removal 2"},
                                 "Attention! Back Orifice intrusion"},
                      // The Windows file system ignores case, so the look-up does too.
                      CourseCase{"NetBus1WithKeyhook",
                                 AttackType::AttackNetBus1,
                                 FrameDirection::ToHost,
                                 true,
                                 "KeyHook.dll",
                                 nullptr,
                                 {kInfected, "removal 0"},
                                 "Attention! NetBus 1.x intrusion"},
                      CourseCase{"NetBus1WithoutKeyhook",
                                 AttackType::AttackNetBus1,
                                 FrameDirection::ToHost,
                                 true,
                                 nullptr,
                                 "KEYHOOK.DLL",
                                 {},
                                 nullptr},
                      CourseCase{"NetBus2ProNotInfected",
                                 AttackType::AttackNetBus2Pro,
                                 FrameDirection::ToHost,
                                 false,
                                 nullptr,
                                 nullptr,
                                 {},
                                 "Attention! NetBus 2.0 Pro intrusion"},
                      CourseCase{"NetBus2ProInfected",
                                 AttackType::AttackNetBus2Pro,
                                 FrameDirection::FromHost,
                                 true,
                                 nullptr,
                                 nullptr,
                                 {kInfected, "removal 1"},
                                 "Attention! NetBus 2.0 Pro intrusion"},
                      // WINDLL.DLL only counts for packets this computer sends.
                      CourseCase{"BackOrificeScan",
                                 AttackType::AttackBackOrifice,
                                 FrameDirection::ToHost,
                                 false,
                                 nullptr,
                                 "WINDLL.DLL",
                                 {kWarning},
                                 "Back Orifice scanning"},
                      CourseCase{"PortScan",
                                 AttackType::AttackPortScan,
                                 FrameDirection::FromHost,
                                 false,
                                 nullptr,
                                 nullptr,
                                 {kWarning},
                                 "Possible TCP port scanning"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(AttackReportTest, WritesFiveLinesToTheWindowAndFiveToTheFile) {
    // The host's reset to a scanner: remote port first, then the local port.
    DecodedPacket reset =
        MakePacket(FrameDirection::FromHost, "10.0.0.1", 31337, "127.0.0.1", 1042);
    // Two equal reports show that the second is added to the first in both places and replaces
    // nothing.
    ShowAttack(AttackType::AttackPortScan, reset, IpProtocolKind::Tcp, false, m_host);
    ShowAttack(AttackType::AttackPortScan, reset, IpProtocolKind::Tcp, false, m_host);

    std::vector<std::string> lines = m_host.m_log.Lines();
    ASSERT_EQ(lines.size(), 10u);
    const std::string strTime = lines[2].substr(6);
    // The window's separator has 73 dashes and opens a report; the file's has 71 and closes a
    // record. They are checked apart so that neither is changed to match the other by accident.
    EXPECT_EQ(lines[0], std::string(73, '-'));
    EXPECT_EQ(lines[1], "Type of attack: Possible TCP port scanning");
    // A search from the end limited to position 0 can match only at the start, so this tests the
    // beginning of the line. The time itself is that of the run and cannot be compared.
    EXPECT_EQ(lines[2].rfind("Time: The time is ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" [Local GMT bias "), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "Source IP: 127.0.0.1 (localhost)");
    // The packet goes from 31337 to 1042, so a line in packet order would read the other way
    // round.
    EXPECT_EQ(lines[4], "Ports: 1042->31337");
    // The last line of the latest report is made the top line.
    EXPECT_EQ(m_host.m_log.TopLine(), 9);

    // The file carries its separator after each record, and records accumulate.
    std::vector<std::string> record = FileLines();
    // Five lines for each of the two records, with the second starting at index 5.
    ASSERT_EQ(record.size(), 10u);
    EXPECT_EQ(record[0], "Type of attack: Possible TCP port scanning");
    EXPECT_EQ(record[1].rfind("Time: The time is ", 0), 0u);
    EXPECT_EQ(record[2], "Source IP: 127.0.0.1 (localhost)");
    EXPECT_EQ(record[3], "Ports: 1042->31337");
    EXPECT_EQ(record[4], std::string(71, '-'));
    EXPECT_EQ(record[5], record[0]);
    // The closing newline keeps the next record from starting on the separator's line.
    EXPECT_EQ(test::ReadWholeFile(m_work / "nivlor.log").back(), '\n');
}

TEST_F(AttackReportTest, NotifiesTheTrayOnlyWhileHidden) {
    DecodedPacket scan = MakePacket(FrameDirection::ToHost, "127.0.0.1", 1042, "10.0.0.1", 31337);
    ShowAttack(AttackType::AttackBackOrifice, scan, IpProtocolKind::Udp, false, m_host);
    // The window is not hidden yet, so the first report must not reach the tray.
    EXPECT_TRUE(m_host.Notified().empty());
    m_host.m_bHidden = true;
    ShowAttack(AttackType::AttackBackOrifice, scan, IpProtocolKind::Udp, false, m_host);
    // One entry for two reports, holding the remote host's name.
    EXPECT_EQ(m_host.Notified(), std::vector<std::string>{"localhost"});
}

TEST_F(AttackReportTest, UnknownHostGivesEmptyParentheses) {
    DecodedPacket reset =
        MakePacket(FrameDirection::FromHost, "10.0.0.1", 31337, "127.77.0.7", 1042);
    m_host.m_bHidden = true;
    ShowAttack(AttackType::AttackPortScan, reset, IpProtocolKind::Tcp, false, m_host);
    std::vector<std::string> lines = m_host.m_log.Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], "Source IP: 127.77.0.7 ()");
    EXPECT_EQ(FileLines().at(2), "Source IP: 127.77.0.7 ()");
    // A look-up without a result holds nothing back: the tray is still notified, with an empty
    // name.
    EXPECT_EQ(m_host.Notified(), std::vector<std::string>{""});
}

TEST_F(AttackReportTest, PlayWarningZeroReportsSilently) {
    // Must be written before the report, which takes the switch from the profile. It silences the
    // sound alone; the five lines still come.
    ASSERT_TRUE(WriteProfileInt("Settings", "PlayWarning", 0));
    DecodedPacket scan = MakePacket(FrameDirection::ToHost, "127.0.0.1", 1042, "10.0.0.1", 31337);
    ShowAttack(AttackType::AttackBackOrifice, scan, IpProtocolKind::Udp, false, m_host);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(m_host.m_log.GetLineCount(), 5);
}

// The report keeps the profile values it read while the registry is
// unchanged; a change counts from the next report, made in this process or
// with nivlor-reg.
TEST_F(AttackReportTest, AProfileChangeCountsFromTheNextReport) {
    // nivlor-reg needs the full key, whereas WriteProfileInt takes just the section name. Both
    // have to reach the same values for the steps below to mean anything.
    const std::string strSettings = std::string("HKCU\\") + kProfileRoot + "\\Settings";
    struct Step {
        const char* pszWhat;
        std::function<void()> fnChange;
        std::vector<std::string> expectedEvents;
    };
    // The steps build on each other, as nothing is reset between them. The other sound file stays
    // set while the switch is off and is played again once it is back on. With the value deleted a
    // sound is still asked for, but with an empty path.
    const std::vector<Step> steps = {
        {"nothing", [] {}, {"sound /sounds/warning.wav"}},
        {"the sound file with nivlor-reg",
         [&] {
             test::RunNivlorReg(
                 {"add", strSettings, "/v", "WarningSound", "/d", "/sounds/other.wav", "/f"});
         },
         {"sound /sounds/other.wav"}},
        {"the sound switch with nivlor-reg",
         [&] {
             test::RunNivlorReg(
                 {"add", strSettings, "/v", "PlayWarning", "/t", "REG_DWORD", "/d", "0", "/f"});
         },
         {}},
        {"the sound switch in this process",
         [] { ASSERT_TRUE(WriteProfileInt("Settings", "PlayWarning", 1)); },
         {"sound /sounds/other.wav"}},
        {"the sound file deleted with nivlor-reg",
         [&] {
             test::RunNivlorReg({"delete", strSettings, "/v", "WarningSound", "/f"});
         },
         {"sound "}},
    };
    const DecodedPacket scan =
        MakePacket(FrameDirection::ToHost, "127.0.0.1", 1042, "10.0.0.1", 31337);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pszWhat);
        step.fnChange();
        // Cleared after the change and right before the report, so the comparison sees the events
        // of this step alone.
        ClearEvents();
        ShowAttack(AttackType::AttackBackOrifice, scan, IpProtocolKind::Udp, false, m_host);
        EXPECT_EQ(Events(), step.expectedEvents);
    }
}

TEST_F(AttackReportTest, PlayInfectedZeroStillRemovesTheTrojan) {
    // Turns off the sound for an infection only. The removal must not depend on it.
    ASSERT_TRUE(WriteProfileInt("Settings", "PlayInfected", 0));
    DecodedPacket packet = MakePacket(FrameDirection::ToHost, "127.0.0.1", 1042, "10.0.0.1", 20034);
    ShowAttack(AttackType::AttackNetBus2Pro, packet, IpProtocolKind::Tcp, true, m_host);
    EXPECT_EQ(Events(), std::vector<std::string>{"removal 1"});
    // One removal, run when the window had no line yet.
    EXPECT_EQ(LinesBeforeRemovals(), std::vector<int>{0});
    EXPECT_EQ(m_host.m_log.GetLineCount(), 5);
}

// Root ignores permission bits, so the log file is made unopenable by
// putting a folder in its place: fopen fails with EISDIR for every user.
TEST_F(AttackReportTest, UnopenableLogFileIsReportedAfterTheLines) {
    fs::create_directory(m_work / "nivlor.log");
    DecodedPacket scan = MakePacket(FrameDirection::ToHost, "127.0.0.1", 1042, "10.0.0.1", 31337);
    // The second report shows that the failure is announced each time and that the first one does
    // not stop later reports.
    for (int i = 0; i < 2; ++i)
        ShowAttack(AttackType::AttackBackOrifice, scan, IpProtocolKind::Udp, false, m_host);
    std::vector<std::string> lines = m_host.m_log.Lines();
    // Two reports of five lines, each followed by the message about the file, so the second report
    // starts at index 6.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[4], "Ports: 1042->31337");
    EXPECT_EQ(lines[5], "Unable to open nivlor.log");
    EXPECT_EQ(lines[6], std::string(73, '-'));
    EXPECT_EQ(lines[11], "Unable to open nivlor.log");
    // The top line is the last line of the report itself, index 6 + 4 = 10, and not the message
    // after it at index 11.
    EXPECT_EQ(m_host.m_log.TopLine(), 10);
}

// A moment and a zone with the text expected for them. The zone is a POSIX text whose offset
// counts westward, so "XXX-1" lies east of UTC and "CST6CDT" west of it.
struct TimeCase {
    const char* pszName;
    const char* pszZone;
    std::time_t tTime;
    const char* pszExpected;
};

void PrintTo(const TimeCase& time, std::ostream* out) {
    *out << time.pszName;
}

// These tests change TZ for the whole process, so the old value is saved before each one and put
// back after it, and later tests see the zone they started with.
class TimeTextTest : public ::testing::TestWithParam<TimeCase> {
protected:
    void SetUp() override {
        const char* pszOld = std::getenv("TZ");
        // Kept apart from the text because a variable that is not set and one that is set but
        // empty have to be restored differently.
        m_bHadZone = pszOld != nullptr;
        // The text is copied, since the pointer from getenv may no longer be valid after the test
        // calls setenv.
        m_strOldZone = pszOld ? pszOld : "";
    }
    void TearDown() override {
        if (m_bHadZone)
            setenv("TZ", m_strOldZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool m_bHadZone = false;
    std::string m_strOldZone;
};

TEST_P(TimeTextTest, FormatsLocalTimeAndWholeHourBias) {
    setenv("TZ", GetParam().pszZone, 1);
    // Without this the C library could go on using the zone it read earlier.
    tzset();
    // The clock time uses the full offset while the bias shows whole hours: at 5:30 east, 09:58:41
    // becomes 15:28:41 but the bias reads +5:00. West of UTC the minutes are dropped as well, so
    // 3:30 gives -3:00 and not -4:00. Summer time counts: the six-hour zone shows -5:00 in July
    // and -6:00 in December.
    EXPECT_EQ(detail::FormatAttackTime(GetParam().tTime), GetParam().pszExpected);
}

// 945424721 is Fri Dec 17 09:58:41 1999 UTC; 1625832000 is Fri Jul 9 12:00:00 2021 UTC.
INSTANTIATE_TEST_SUITE_P(
    Zones, TimeTextTest,
    ::testing::Values(TimeCase{"OneHourEast", "XXX-1", 945424721,
                               "The time is Fri Dec 17 10:58:41 1999 [Local GMT bias +1:00]"},
                      TimeCase{"FiveAndAHalfHoursEast", "XXX-5:30", 945424721,
                               "The time is Fri Dec 17 15:28:41 1999 [Local GMT bias +5:00]"},
                      TimeCase{"SixHoursWestInSummerTime", "CST6CDT,M3.2.0,M11.1.0", 1625832000,
                               "The time is Fri Jul  9 07:00:00 2021 [Local GMT bias -5:00]"},
                      TimeCase{"SixHoursWestInWinter", "CST6CDT,M3.2.0,M11.1.0", 945424721,
                               "The time is Fri Dec 17 03:58:41 1999 [Local GMT bias -6:00]"},
                      TimeCase{"HalfHourWestTruncatesTowardZero", "XXX3:30", 945424721,
                               "The time is Fri Dec 17 06:28:41 1999 [Local GMT bias -3:00]"},
                      TimeCase{"Greenwich", "UTC0", 945424721,
                               "The time is Fri Dec 17 09:58:41 1999 [Local GMT bias +0:00]"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(HostLookUpTest, LoopbackHasItsName) {
    // INADDR_LOOPBACK is in host byte order, while an in_addr_t holds network order, so it is
    // converted before the look-up.
    in_addr_t dwLoopback = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(ResolveHostName(dwLoopback).m_strName, "localhost");
}

} // namespace
} // namespace nivlor
