/*
 * Feeds hand-built frames to DispatchFrame and watches what comes out: the total packet counter,
 * the count of Back Orifice key searches and the attack lines in the test host's log. Further
 * cases store values in the profile and read them back through GetMonitorSettings, where true
 * reloads and false returns the settings already loaded. Counters, settings, the sound player and
 * the remembered intrusion belong to the process, so the fixture resets or restores some of them,
 * and the tests compare others with their earlier values.
 */
#include "analysis/backorifice_detail.h"
#include "analysis/decode.h"
#include "analysis/dispatch.h"
#include "analysis/monitor_settings.h"
#include "platform/services/sound_player.h"
#include "settings/profile.h"
#include "support/frame_builder.h"
#include "support/isolated_network.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::kBroadcastMac;
using test::kHostMac;
using test::kPeerMac;
using test::kThirdMac;

// A Back Orifice ping (type 0x01) of 19 bytes, enciphered under nKey.
Bytes BackOrificePing(int nKey) {
    // The byte at offset 8 is the packet's own length, 19: a 17-byte header whose last byte is the
    // type, then two zeros.
    Bytes packet = {'*', '!', '*', 'Q', 'W', 'T', 'Y', '?', 19, 0, 0, 0, 1, 0, 0, 0, 0x01, 0, 0};
    std::uint32_t dwState = static_cast<std::uint32_t>(nKey);
    for (std::uint8_t& byte : packet) {
        // The state wraps modulo 2^32 and moves on before each byte is used. Key 0 gives 2531011
        // first, whose bits from 16 up are 38, so '*' (0x2A) becomes 0x0C.
        dwState = dwState * 214013u + 2531011u;
        // The cast keeps the low eight bits of the 15 the mask leaves.
        byte ^= static_cast<std::uint8_t>((dwState >> 16) & 0x7FFF);
    }
    return packet;
}

// The 12 bytes that NetBus 2.0 Pro sends at data offset 16.
Bytes NetBus2ProData() {
    // The pattern fills offsets 16 to 27, leaving zeros before it and four after it.
    Bytes data(32, 0);
    const Bytes pattern = {0x5B, 0xBC, 0x62, 0xAE, 0x64, 0xB7, 0x6E, 0x84, 0x8C, 0xBC, 0x68, 0xAF};
    std::copy(pattern.begin(), pattern.end(), data.begin() + 16);
    return data;
}

// Sound output is the one part that cannot run here.
class CSilentSoundPlayer : public ISoundPlayer {
public:
    void PlayWaveFile(const std::string&) override {}
};

// The test's own registry, work folder, Windows directory and network.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This comes first because some frames make the program send counter-replies; if isolation
        // fails, the assertion leaves SetUp and the test body does not run.
        ASSERT_TRUE(test::IsolateNetwork()) << "needs a network namespace of its own";
        SetHostMacAddress(kHostMac);
        // Kept so that TearDown can go back: the working directory belongs to the whole process,
        // not to one test.
        m_oldFolder = fs::current_path();
        const fs::path work = fs::path(m_registry.Folder()) / "work";
        const fs::path system = fs::path(m_registry.Folder()) / "windows" / "system";
        fs::create_directories(work);
        fs::create_directories(system);
        std::ofstream(system / "WINDLL.DLL") << "MZ";
        fs::current_path(work);
        setenv("NIVLOR_WINDIR", (fs::path(m_registry.Folder()) / "windows").c_str(), 1);
        m_pOldPlayer = SetSoundPlayer(&m_player);
        // The remembered intrusion outlives a test. Cleared here, it cannot affect the reports of
        // the next one.
        detail::ResetRememberedIntrusion();
    }
    void TearDown() override {
        // The fixture's player is destroyed after TearDown, so the program must stop pointing to
        // it before then.
        SetSoundPlayer(m_pOldPlayer);
        unsetenv("NIVLOR_WINDIR");
        fs::current_path(m_oldFolder);
    }

    void Dispatch(const Bytes& frame) {
        DispatchFrame(frame.data(), static_cast<int>(frame.size()), m_host);
    }
    // The "Type of attack" lines reported so far.
    std::vector<std::string> Attacks() const {
        // Other log lines are passed over. The prefix is 16 characters long, so substr(16) leaves
        // the name of the attack alone.
        std::vector<std::string> attacks;
        for (const std::string& line : m_host.m_log.Lines())
            if (line.rfind("Type of attack: ", 0) == 0)
                attacks.push_back(line.substr(16));
        return attacks;
    }

    test::TempRegistry m_registry;
    test::CTestHost m_host;
    CSilentSoundPlayer m_player;
    fs::path m_oldFolder;

private:
    ISoundPlayer* m_pOldPlayer = nullptr;
};

// A frame and its two visible effects. The key search is listed apart from the reports because a
// frame can be searched without being reported, as the padded empty datagram is.
struct FrameCase {
    const char* pszName;
    Bytes frame;
    bool bKeySearch;                  // reaches the Back Orifice detector's key search
    std::vector<std::string> attacks; // reports made
};

void PrintTo(const FrameCase& c, std::ostream* out) {
    *out << c.pszName;
}

// Takes the registry, folders and network from DispatchTest, which are set up afresh for each
// frame, so no case relies on an earlier one.
class DispatchFrameTest : public DispatchTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(DispatchFrameTest, CountsEveryFrameAndReachesTheRightAnalyser) {
    const FrameCase& c = GetParam();
    // Both counters run on through the whole process, so the test looks at how far they move
    // rather than at their values.
    const std::uint32_t nCountBefore = g_nTotalPacketsProcessed.load();
    const std::uint64_t nSearchesBefore = detail::GetBoKeySearchCount();

    Dispatch(c.frame);

    // Frames that are too short or addressed elsewhere are counted too; the count does not depend
    // on the decoders accepting the frame.
    EXPECT_EQ(g_nTotalPacketsProcessed.load(), nCountBefore + 1);
    EXPECT_EQ(detail::GetBoKeySearchCount(), nSearchesBefore + (c.bKeySearch ? 1 : 0));
    EXPECT_EQ(Attacks(), c.attacks);
}

// One byte short of the 14-byte Ethernet header, the longest frame that DecodeEthernet refuses for
// being too short.
Bytes Frame13() {
    Bytes frame = test::EthernetFrame(kHostMac, kPeerMac, 0x0800, {});
    frame.pop_back();
    return frame;
}

// Every remote address is on loopback: counter-replies stay inside the
// test's namespace, and unknown names fail without a name server.
INSTANTIATE_TEST_SUITE_P(
    Frames, DispatchFrameTest,
    ::testing::Values(
        FrameCase{"ThirteenBytes", Frame13(), false, {}},
        FrameCase{
            "EthernetHeaderOnly", test::EthernetFrame(kHostMac, kPeerMac, 0x0800, {}), false, {}},
        FrameCase{"IpHeaderCutShort",
                  test::EthernetFrame(kHostMac, kPeerMac, 0x0800, Bytes(19, 0x45)),
                  false,
                  {}},
        FrameCase{
            "ArpToHost",
            test::PaddedToMinimum(test::EthernetFrame(kHostMac, kPeerMac, 0x0806, Bytes(28, 1))),
            false,
            {}},
        FrameCase{
            "IcmpEchoToHost",
            test::EthernetFrame(kHostMac, kPeerMac, 0x0800,
                                test::Ipv4Packet(1, "127.0.0.1", "127.0.0.2", BackOrificePing(0))),
            false,
            {}},
        FrameCase{
            "IgmpToHost",
            test::EthernetFrame(kHostMac, kPeerMac, 0x0800,
                                test::Ipv4Packet(2, "127.0.0.1", "127.0.0.2", BackOrificePing(0))),
            false,
            {}},
        FrameCase{"Ipv6ToHost",
                  test::EthernetFrame(kHostMac, kPeerMac, 0x86DD,
                                      test::Ipv4Packet(17, "127.0.0.1", "127.0.0.2",
                                                       test::UdpDatagram(1100, 31337,
                                                                         BackOrificePing(0)))),
                  false,
                  {}},
        FrameCase{"BackOrificeBroadcastFromAnotherStation",
                  test::UdpFrame(kBroadcastMac, kPeerMac, "127.0.0.1", 1101, "127.255.255.255",
                                 31337, BackOrificePing(0)),
                  false,
                  {}},
        FrameCase{"BackOrificeBetweenOtherStations",
                  test::UdpFrame(kThirdMac, kPeerMac, "127.0.0.1", 1102, "127.0.0.3", 31337,
                                 BackOrificePing(0)),
                  false,
                  {}},
        FrameCase{"BackOrificeScanToHost",
                  test::UdpFrame(kHostMac, kPeerMac, "127.0.0.1", 1103, "127.0.0.2", 31337,
                                 BackOrificePing(4711)),
                  true,
                  {"Back Orifice scanning"}},
        FrameCase{"BackOrificeReplySentByHost",
                  test::UdpFrame(kPeerMac, kHostMac, "127.0.0.2", 31337, "127.0.0.1", 1104,
                                 BackOrificePing(0)),
                  true,
                  {"Attention! Back Orifice intrusion"}},
        // The padding of a minimum-size frame makes 18 bytes of data: enough to search.
        FrameCase{"PaddedEmptyUdpToHost",
                  test::PaddedToMinimum(test::UdpFrame(kHostMac, kPeerMac, "127.0.0.1", 53,
                                                       "127.0.0.2", 1053, {})),
                  true,
                  {}},
        FrameCase{"NetBus2ProToHost",
                  test::TcpFrame(kHostMac, kPeerMac, "127.0.0.1", 1105, "127.0.0.2", 20034, 0x18,
                                 NetBus2ProData()),
                  false,
                  {"Attention! NetBus 2.0 Pro intrusion"}},
        FrameCase{"NetBus2ProSentByHost",
                  test::TcpFrame(kPeerMac, kHostMac, "127.0.0.2", 20034, "127.0.0.1", 1106, 0x18,
                                 NetBus2ProData()),
                  false,
                  {"Attention! NetBus 2.0 Pro intrusion"}},
        FrameCase{"NetBus2ProBetweenOtherStations",
                  test::TcpFrame(kThirdMac, kPeerMac, "127.0.0.1", 1107, "127.0.0.3", 20034, 0x18,
                                 NetBus2ProData()),
                  false,
                  {}}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A refused connection request takes the port-scan detector both ways: the
// SYN coming in and the host's own reset going out.
TEST_F(DispatchTest, PortScanSeesBothDirections) {
    // Flags 0x02 are a lone SYN. A request by itself is ordinary traffic, so nothing may be
    // reported yet.
    Dispatch(test::PaddedToMinimum(
        test::TcpFrame(kHostMac, kPeerMac, "127.0.0.1", 1042, "127.0.0.2", 23, 0x02)));
    EXPECT_TRUE(Attacks().empty());
    // The answer swaps addresses and ports and carries 0x14, RST with ACK: the port was closed,
    // and now the pair is reported.
    Dispatch(test::PaddedToMinimum(
        test::TcpFrame(kPeerMac, kHostMac, "127.0.0.2", 23, "127.0.0.1", 1042, 0x14)));
    EXPECT_EQ(Attacks(), std::vector<std::string>{"Possible TCP port scanning"});
    // The ports appear as in the incoming request, 1042 to 23, though the frame that set off the
    // report went from 23 to 1042.
    EXPECT_EQ(m_host.m_log.GetLineText(4), "Ports: 1042->23");
}

// What is stored under "Safeports" and the leading entries the loaded array must then hold. The
// entry after them must be 0 in every case.
struct SafePortsCase {
    const char* pszName;
    std::vector<const char*> values; // "port1", "port2", ... in order; null leaves the key out
    std::vector<std::int32_t> expected;
};

void PrintTo(const SafePortsCase& c, std::ostream* out) {
    *out << c.pszName;
}

class SafePortsTest : public DispatchTest, public ::testing::WithParamInterface<SafePortsCase> {};

TEST_P(SafePortsTest, WalkStopsAtTheFirstEmptyKey) {
    const SafePortsCase& c = GetParam();
    // Keys count from 1 while the vector counts from 0. A null is skipped without renumbering, so
    // {"139", null, "80"} stores port1 and port3 and leaves a gap at port2.
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        if (c.values[i]) {
            ASSERT_TRUE(WriteProfileString("Safeports", ("port" + std::to_string(i + 1)).c_str(),
                                           c.values[i]));
        }
    }
    MonitorSettings settings = GetMonitorSettings(true);
    // Only as many entries as are expected get copied; the next one is checked on its own below.
    std::vector<std::int32_t> ports(settings.m_anSafePorts,
                                    settings.m_anSafePorts + c.expected.size());
    EXPECT_EQ(ports, c.expected);
    // For the case of 101 stored ports this is entry 100, which must be 0 although port101 holds
    // 1101: the array takes a hundred ports and still ends with a zero.
    EXPECT_EQ(settings.m_anSafePorts[c.expected.size()], 0);
    // A copy without reload gives the same snapshot.
    MonitorSettings copy = GetMonitorSettings(false);
    // The whole arrays are compared, including the entries behind the terminating zero.
    EXPECT_TRUE(std::equal(std::begin(copy.m_anSafePorts), std::end(copy.m_anSafePorts),
                           std::begin(settings.m_anSafePorts)));
}

std::vector<const char*> HundredAndOnePorts() {
    // The strings are static because the cases keep bare pointers to them until the tests run,
    // long after this function has returned.
    static std::vector<std::string> texts;
    for (int i = 1; i <= 101; ++i)
        texts.push_back(std::to_string(1000 + i));
    // Pointers are taken only once all the texts are in place, since a growing vector moves its
    // strings and would leave earlier pointers dangling.
    std::vector<const char*> values;
    for (const std::string& text : texts)
        values.push_back(text.c_str());
    return values;
}

std::vector<std::int32_t> HundredPorts() {
    std::vector<std::int32_t> ports;
    for (int i = 1; i <= 100; ++i)
        ports.push_back(1000 + i);
    return ports;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SafePortsTest,
    ::testing::Values(SafePortsCase{"None", {}, {}},
                      SafePortsCase{"StopsAtEmpty", {"139", "", "80"}, {139}},
                      SafePortsCase{"StopsAtMissing", {"139", nullptr, "80"}, {139}},
                      SafePortsCase{"LeadingDigits", {"80x", "8080 ", "443"}, {80, 8080, 443}},
                      // No digits converts to 0, which ends the usable list.
                      SafePortsCase{"NoDigitsIsZero", {"21", "ftp", "23"}, {21, 0, 23}},
                      SafePortsCase{"AtMostAHundred", HundredAndOnePorts(), HundredPorts()}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Each step starts from the mode the one before it left, so their order matters: 1 is taken, 7
// leaves 1, 2 is taken, -1 leaves 2, 0 is taken and 3 leaves 0.
TEST_F(DispatchTest, AnswerModeOutsideZeroToTwoKeepsTheMode) {
    struct Step {
        int nStored;
        int nExpected;
    };
    for (Step step : {Step{1, 1}, Step{7, 1}, Step{2, 2}, Step{-1, 2}, Step{0, 0}, Step{3, 0}}) {
        ASSERT_TRUE(WriteProfileInt("Advanced", "AnswerMode", step.nStored));
        EXPECT_EQ(GetMonitorSettings(true).m_nAnswerMode, step.nExpected) << step.nStored;
        // Reading without a reload must give the mode in force, not the value in the profile:
        // after 7 is stored, both calls return 1.
        EXPECT_EQ(GetMonitorSettings(false).m_nAnswerMode, step.nExpected);
    }
}

// Reloads publish whole snapshots: one taken before a reload keeps its
// values, and a reader meanwhile sees either settings, never a mixture.
TEST_F(DispatchTest, AReloadReplacesTheSnapshotAsAWhole) {
    // The two values are written one after the other, so the profile itself is briefly mixed. The
    // reload is called only after both writes, and the reader looks at snapshots, not at the
    // profile.
    auto Store = [](int nMode, const char* pszFirstPort) {
        return WriteProfileInt("Advanced", "AnswerMode", nMode) &&
               WriteProfileString("Safeports", "port1", pszFirstPort);
    };
    ASSERT_TRUE(Store(1, "139"));
    GetMonitorSettings(true);
    // A reference, not a copy: the checks at the end read this same object after 60 reloads, so a
    // reload may neither change nor free it.
    const MonitorSettings& before = GetMonitorSettingsSnapshot();

    std::atomic<bool> bDone{false};
    // Needs no atomic, as only the reader writes it and the test reads it after join.
    int nMixed = 0;
    std::thread reader([&] {
        while (!bDone) {
            // Both fields are read through one reference. Fetching the snapshot again for the
            // second field could pair values from two reloads and count a mixture that was never
            // published.
            const MonitorSettings& settings = GetMonitorSettingsSnapshot();
            const bool bFirst = settings.m_nAnswerMode == 1 && settings.m_anSafePorts[0] == 139;
            const bool bSecond = settings.m_nAnswerMode == 2 && settings.m_anSafePorts[0] == 80;
            // Adds 1 when the snapshot matches neither pair, for instance mode 2 with port 139.
            nMixed += !bFirst && !bSecond;
        }
    });
    for (int nReload = 0; nReload < 60; ++nReload) {
        // Even rounds store mode 2 with port 80, odd ones mode 1 with port 139. Round 0 therefore
        // changes the settings at once, and the last round, 59, leaves mode 1, which the final
        // check expects.
        const bool bSecond = nReload % 2 == 0;
        ASSERT_TRUE(Store(bSecond ? 2 : 1, bSecond ? "80" : "139"));
        GetMonitorSettings(true);
    }
    bDone = true;
    reader.join();

    EXPECT_EQ(nMixed, 0);
    EXPECT_EQ(before.m_nAnswerMode, 1);
    EXPECT_EQ(before.m_anSafePorts[0], 139);
    EXPECT_EQ(GetMonitorSettingsSnapshot().m_nAnswerMode, 1);
}

// Run in a fresh process, so this is the first load of the snapshot.
TEST_F(DispatchTest, AnswerModeSevenAtTheFirstLoadStaysZero) {
    // In this style the child runs the test program again from its start instead of going on from
    // a fork, so it does not inherit settings loaded by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit status tells the outcomes apart: 2 when the value could not be stored, 1 when the
    // mode is not 0, and 0 when the rejected 7 left the initial mode in place.
    EXPECT_EXIT(
        {
            if (!WriteProfileInt("Advanced", "AnswerMode", 7))
                std::exit(2);
            std::exit(GetMonitorSettings(true).m_nAnswerMode == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace nivlor
