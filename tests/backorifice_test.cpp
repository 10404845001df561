/*
 * Checks how Back Orifice datagrams are recognised, reported and answered, from the key search up
 * to real UDP replies on loopback. The first tests compare a table lookup of the cipher key with
 * an exhaustive search and with a map built here from the generator itself. The detector tests
 * then hand made-up packets to DetectBackOrifice and look at its traces: log lines, recorded
 * events, the count of key searches and the datagrams that reach a peer socket. The remembered
 * server, the reply limiter and the search counter outlive a single call, so the fixture resets
 * the first two and the tests compare the counter only by difference. Replies must be taken off
 * the socket before the next step, or they would be counted there.
 */
#include "analysis/attack_report_detail.h"
#include "analysis/backorifice.h"
#include "analysis/backorifice_detail.h"
#include "analysis/bo_cipher.h"
#include "analysis/bo_key_table.h"
#include "analysis/counter_replies.h"
#include "analysis/reply_limiter.h"
#include "settings/profile.h"
#include "support/report_sandbox.h"
#include "support/udp_receiver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;

// Eight characters without a terminating zero, so the array is handled by its length and not as a
// C string.
constexpr std::uint8_t kMagic[8] = {'*', '!', '*', 'Q', 'W', 'T', 'Y', '?'};

// The magic enciphered with nKey, computed here from the generator's definition.
std::array<std::uint8_t, 8> EncipheredMagic(int nKey) {
    // The state advances before its first use, so even key 0 changes the text: the state becomes
    // 2531011, its bits from 16 upwards give 38 (0x26), and '*' (0x2A) becomes 0x0C.
    std::array<std::uint8_t, 8> abBytes{};
    std::uint32_t dwState = static_cast<std::uint32_t>(nKey);
    for (int i = 0; i < 8; ++i) {
        dwState = dwState * 214013u + 2531011u;
        // The mask leaves 15 bits, but the cast keeps the low 8, so only bits 16 to 23 of the
        // state reach the output.
        abBytes[i] = static_cast<std::uint8_t>(kMagic[i] ^ ((dwState >> 16) & 0x7FFF));
    }
    return abBytes;
}

// Packs the eight bytes into one map key. The value depends on the byte order of the machine,
// which does no harm because it is only compared with other values made here.
std::uint64_t AsNumber(const std::array<std::uint8_t, 8>& abBytes) {
    std::uint64_t qwValue = 0;
    std::memcpy(&qwValue, abBytes.data(), 8);
    return qwValue;
}

TEST(BoKeySearchTest, TableAgreesWithTheSearchForEveryKey) {
    // One pass in key order gives what the search answers for any prefix: the
    // lowest key 0..65533 that produces it.
    std::unordered_map<std::uint64_t, int> lowestKey;
    // emplace leaves an existing entry alone, so with keys taken in rising order the lowest key
    // stays where two give the same prefix.
    for (int nKey = 0; nKey < 65534; ++nKey)
        lowestKey.emplace(AsNumber(EncipheredMagic(nKey)), nKey);

    // Runs two keys past the searched range: 65534 and 65535 must give -1 or a lower key that
    // happens to produce the same prefix, never themselves.
    for (int nKey = 0; nKey <= 65535; ++nKey) {
        const std::array<std::uint8_t, 8> abBytes = EncipheredMagic(nKey);
        const auto found = lowestKey.find(AsNumber(abBytes));
        const int nExpected = found == lowestKey.end() ? -1 : found->second;
        ASSERT_EQ(FindBoSeed(abBytes.data()), nExpected) << "key " << nKey;
        // A key inside the range is in the map itself, so an answer must exist and can't be higher
        // than that key.
        if (nKey < 65534)
            ASSERT_TRUE(nExpected >= 0 && nExpected <= nKey) << "key " << nKey;
        else
            EXPECT_LT(nExpected, nKey);
    }

    // The search itself, on keys spread over the range and at both ends.
    std::vector<int> anKeys = {0, 1, 2, 255, 256, 32767, 32768, 65532, 65533, 65534, 65535};
    // Adds 16 keys, 4093 up to 65488, so the exhaustive search runs on 27 keys here instead of on
    // all 65536.
    for (int nKey = 4093; nKey < 65534; nKey += 4093)
        anKeys.push_back(nKey);
    for (int nKey : anKeys) {
        const std::array<std::uint8_t, 8> abBytes = EncipheredMagic(nKey);
        EXPECT_EQ(FindBoSeed(abBytes.data()), FindBoKeyExhaustive(abBytes.data()))
            << "key " << nKey;
    }
    // These three pin the end of the range: 65533 is the last key found, and since it is answered
    // with itself, no lower key shares its prefix.
    EXPECT_EQ(FindBoKeyExhaustive(EncipheredMagic(65533).data()), 65533);
    EXPECT_EQ(FindBoKeyExhaustive(EncipheredMagic(65534).data()), -1);
    EXPECT_EQ(FindBoKeyExhaustive(EncipheredMagic(65535).data()), -1);
}

TEST(BoKeySearchTest, TableAgreesWithTheSearchOnRandomPrefixes) {
    // The fixed seed gives the same prefixes on every run, so a failure can be repeated and the
    // hit bounds below can't fail by chance.
    std::mt19937_64 random(19990817);
    std::vector<std::array<std::uint8_t, 8>> prefixes;
    // Each round adds three prefixes, 450 in all: eight random bytes, a true enciphered magic, and
    // that magic with one bit flipped.
    for (int i = 0; i < 150; ++i) {
        std::array<std::uint8_t, 8> abRandom{};
        const std::uint64_t qwValue = random();
        std::memcpy(abRandom.data(), &qwValue, 8);
        prefixes.push_back(abRandom);
        const int nKey = static_cast<int>(random() % 65536);
        std::array<std::uint8_t, 8> abHit = EncipheredMagic(nKey);
        // The vector takes a copy, so flipping a bit of abHit afterwards leaves this entry a true
        // hit.
        prefixes.push_back(abHit);
        // One bit away from a real key: same bucket or not, it must miss.
        abHit[random() % 8] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        prefixes.push_back(abHit);
    }
    int nHits = 0;
    for (const auto& abBytes : prefixes) {
        const int nExpected = FindBoKeyExhaustive(abBytes.data());
        // Both searches must give the same number and not merely agree on found or not found, so a
        // table that returned a higher key with the same prefix would fail.
        ASSERT_EQ(FindBoSeed(abBytes.data()), nExpected);
        nHits += nExpected >= 0;
    }
    // Most random keys are below 65534; the others and the near misses are not found.
    EXPECT_GE(nHits, 140);
    // About 150 hits are expected, one a round. The margin of ten either way allows for keys 65534
    // and 65535 and for a changed prefix that happens to belong to another key.
    EXPECT_LE(nHits, 160);
}

// Builds a plain, not enciphered packet: magic, length in byte 8, type in byte 16, text from byte
// 17. nLength must be at least 17, because nLength - 17 is turned into an unsigned count and a
// negative one would become huge. Text that doesn't fit is cut, and room left over stays zero.
std::vector<std::uint8_t> WithText(std::uint8_t byType, const std::string& strText, int nLength) {
    std::vector<std::uint8_t> abPacket(static_cast<std::size_t>(nLength), 0);
    std::copy(std::begin(kMagic), std::end(kMagic), abPacket.begin());
    abPacket[8] = static_cast<std::uint8_t>(nLength);
    abPacket[16] = byType;
    std::copy_n(strText.begin(), std::min<std::size_t>(strText.size(), nLength - 17),
                abPacket.begin() + 17);
    return abPacket;
}

// The cases place the limits of the match. The type byte counts from 0x40 up, with 0x3F just below
// it. The text must be whole but may be followed by more: text 1 has 36 characters, so a packet of
// 17 + 35 bytes loses the last one. The web case has full length but a zero byte where the final
// space belongs, so length alone isn't enough.
TEST(OwnCounterReplyTest, RecognisesTheThreeTextsOnly) {
    const std::string strOne = "This host is under NIVLOR protection";
    const std::string strTwo = "Your IP and Internet provider were detected";
    const std::string strWeb = std::string(GetCounterReplyText(3));
    const struct {
        const char* m_pszName;
        std::vector<std::uint8_t> m_abPacket;
        bool m_bOwn;
    } kCases[] = {
        {"reply 1", BuildCounterReply(1), true},
        {"reply 2", BuildCounterReply(2), true},
        {"reply 3", BuildCounterReply(3), true},
        {"text 1 with type 0x40", WithText(0x40, strOne, 60), true},
        {"text 2 followed by more", WithText(0xFF, strTwo + " and more", 80), true},
        {"text 1 with type 0x3F", WithText(0x3F, strOne, 60), false},
        {"text 1 with type 0x01", WithText(0x01, strOne, 60), false},
        {"text 1 cut short", WithText(0x84, strOne, 17 + 35), false},
        {"web address without its space",
         WithText(0x44, strWeb.substr(0, strWeb.size() - 1), static_cast<int>(strWeb.size()) + 17),
         false},
        {"other text", WithText(0x84, "This host is under NAVLOR protection", 60), false},
        {"header only", WithText(0x84, "", 17), false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(IsOwnCounterReply(c.m_abPacket.data(), static_cast<int>(c.m_abPacket.size())),
                  c.m_bOwn)
            << c.m_pszName;
    }
}

constexpr int kLocalServerPort = 31337;
// Written as Events() records a sound, so a test can compare the whole list of events and notice
// an extra or a missing one.
const std::string kWarning = std::string("sound ") + test::kSandboxWarningSound;
const std::string kInfected = std::string("sound ") + test::kSandboxInfectedSound;

// The result is in network byte order, as inet_pton writes it. Text that isn't a dotted address
// leaves it at 0.
std::uint32_t Address(const char* pszDotted) {
    std::uint32_t dwAddress = 0;
    inet_pton(AF_INET, pszDotted, &dwAddress);
    return dwAddress;
}

// A Back Orifice datagram as the decoder delivers it: header with the given
// length field and type, zero data up to nDataLength, enciphered with nKey.
DecodedPacket MakeDatagram(FrameDirection nDirection, std::uint32_t dwSource, int nSourcePort,
                           std::uint32_t dwDestination, int nDestinationPort, int nKey,
                           std::uint8_t byType, int nDataLength, std::uint32_t dwLengthField) {
    DecodedPacket packet{};
    packet.m_nDirection = nDirection;
    packet.m_dwSourceAddress = dwSource;
    packet.m_nSourcePort = nSourcePort;
    packet.m_dwDestinationAddress = dwDestination;
    packet.m_nDestinationPort = nDestinationPort;
    packet.m_nDataLength = nDataLength;
    std::uint8_t abPlain[kViewBufferSize] = {};
    std::copy(std::begin(kMagic), std::end(kMagic), abPlain);
    // The length goes in lowest byte first: 275 is 0x113 and is stored as 13 01 00 00.
    for (int i = 0; i < 4; ++i)
        abPlain[8 + i] = static_cast<std::uint8_t>(dwLengthField >> (8 * i));
    abPlain[12] = 1;
    abPlain[16] = byType;
    // Only nDataLength bytes are taken, so a 16-byte datagram ends just before its type byte.
    // nDataLength must not exceed kViewBufferSize, the size of the plain buffer.
    std::copy_n(abPlain, nDataLength, packet.m_abData);
    ApplyBoCipher(packet.m_abData, static_cast<std::size_t>(nDataLength), nKey);
    return packet;
}

// Turns a reply the peer received into the packet a capture would show leaving this host. The data
// stays enciphered, and the destination is passed in because the receiver's record is used only
// for the sender's side.
DecodedPacket FromReceived(const test::ReceivedDatagram& datagram, std::uint32_t dwDestination,
                           int nDestinationPort) {
    DecodedPacket packet{};
    packet.m_nDirection = FrameDirection::FromHost;
    packet.m_dwSourceAddress = datagram.m_dwSourceAddress;
    packet.m_nSourcePort = datagram.m_nSourcePort;
    packet.m_dwDestinationAddress = dwDestination;
    packet.m_nDestinationPort = nDestinationPort;
    packet.m_nDataLength = static_cast<int>(datagram.m_abData.size());
    std::copy(datagram.m_abData.begin(), datagram.m_abData.end(), packet.m_abData);
    return packet;
}

// The report sandbox and a UDP socket on 127.0.0.1 standing for the other party.
class BackOrificeDetectorTest : public test::ReportSandbox {
protected:
    void SetUp() override {
        // The base must come first, since it prepares the network the socket is opened in. A skip
        // or fatal failure there only returns from the base's SetUp, so it has to be asked about
        // here before going on.
        test::ReportSandbox::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Made once the network is the test's own, so that the socket lives in it.
        m_pPeer = std::make_unique<test::CUdpReceiver>();
        ASSERT_NE(m_pPeer->Port(), 0);
        // Both are shared by the whole process. Without the resets, a server or address seen in
        // one test could keep the next test from being answered.
        detail::ResetRememberedIntrusion();
        GetReplyLimiter().Reset();
    }

    // Every datagram from the one peer is answered: the bounds have tests of their own.
    static MonitorSettings Unbounded() {
        MonitorSettings settings;
        settings.m_nReplyWindow = 0;
        settings.m_nRepliesPerSecond = 0;
        return settings;
    }

    // The peer's datagrams: the three replies deciphered with nKey, or none.
    // Returns the number received.
    int ExpectReplies(bool bExpected, int nKey) {
        if (!bExpected) {
            // The wait is short because it is spent in full whenever the test passes. The wait
            // below can be long, since a reply normally ends it early.
            EXPECT_FALSE(m_pPeer->Receive(200)) << "unexpected reply";
            return 0;
        }
        int nReceived = 0;
        for (int nNumber = 1; nNumber <= kCounterReplyCount; ++nNumber) {
            std::optional<test::ReceivedDatagram> datagram = m_pPeer->Receive(5000);
            if (!datagram) {
                ADD_FAILURE() << "reply " << nNumber << " missing";
                break;
            }
            ++nReceived;
            // Copied before the deciphering in place, so m_replies keeps the bytes as they were on
            // the wire, for tests that feed them back to the detector.
            m_replies.push_back(*datagram);
            // The same call that enciphers in MakeDatagram deciphers here, because applying the
            // key stream twice restores the text. A reply made with another key would fail the
            // comparison.
            ApplyBoCipher(datagram->m_abData.data(), datagram->m_abData.size(), nKey);
            EXPECT_EQ(datagram->m_abData, BuildCounterReply(nNumber));
        }
        return nReceived;
    }

    // The source is the peer's real socket, so counter replies sent to the apparent scanner arrive
    // where ExpectReplies listens.
    DecodedPacket Scan(int nKey, std::uint8_t byType, int nDataLength,
                       std::uint32_t dwLengthField) {
        return MakeDatagram(FrameDirection::ToHost, m_pPeer->Address(), m_pPeer->Port(),
                            Address("127.0.0.2"), kLocalServerPort, nKey, byType, nDataLength,
                            dwLengthField);
    }
    DecodedPacket ServerReply(int nLocalPort, int nKey) {
        return MakeDatagram(FrameDirection::FromHost, Address("127.0.0.2"), nLocalPort,
                            m_pPeer->Address(), m_pPeer->Port(), nKey, 0x01, 19, 19);
    }

    std::unique_ptr<test::CUdpReceiver> m_pPeer;
    std::vector<test::ReceivedDatagram> m_replies;
};

// Lengths 17 to 255 reach the key search, while 16 and 256 are dropped before it. Only the low
// byte of the length field has to match: 275 is 256 + 19 and passes for 19 bytes, 20 doesn't.
// Types 0x84 and 0xC4 differ only in bit 0x40, and the one with it set is passed over. Answer
// modes 1 and 2 still report but send nothing.
TEST_F(BackOrificeDetectorTest, DatagramsFromOutside) {
    const struct {
        const char* m_pszName;
        int m_nKey;
        std::uint8_t m_byType;
        int m_nDataLength;
        std::uint32_t m_dwLengthField;
        int m_nAnswerMode;
        bool m_bSearched;
        bool m_bReported;
        bool m_bAnswered;
    } kCases[] = {
        {"type 0x01, 19 bytes", 4711, 0x01, 19, 19, 0, true, true, true},
        {"length field 275", 4711, 0x01, 19, 275, 0, true, true, true},
        {"length field 20", 4711, 0x01, 19, 20, 0, true, false, false},
        {"type 0x13", 4711, 0x13, 19, 19, 0, true, false, false},
        {"type 0x44", 4711, 0x44, 19, 19, 0, true, false, false},
        {"type 0xC4", 4711, 0xC4, 19, 19, 0, true, false, false},
        {"type 0x84", 4711, 0x84, 19, 19, 0, true, true, true},
        {"key 0", 0, 0x01, 19, 19, 0, true, true, true},
        {"key 65533", 65533, 0x01, 19, 19, 0, true, true, true},
        {"key 65534", 65534, 0x01, 19, 19, 0, true, false, false},
        {"header only", 9, 0x01, 17, 17, 0, true, true, true},
        {"255 bytes", 9, 0x01, 255, 255, 0, true, true, true},
        {"16 bytes", 9, 0x01, 16, 16, 0, false, false, false},
        {"256 bytes", 9, 0x01, 256, 256, 0, false, false, false},
        {"answer mode 1", 4711, 0x01, 19, 19, 1, true, true, false},
        {"answer mode 2", 4711, 0x01, 19, 19, 2, true, true, false},
    };
    const std::string strPorts =
        "Ports: " + std::to_string(m_pPeer->Port()) + "->" + std::to_string(kLocalServerPort);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.m_pszName);
        m_host.m_log.Clear();
        ClearEvents();
        MonitorSettings settings = Unbounded();
        settings.m_nAnswerMode = c.m_nAnswerMode;
        // The counter keeps running across cases and tests, so only its growth during this one
        // call says whether a search was made.
        const std::uint64_t nSearches = detail::GetBoKeySearchCount();

        DetectBackOrifice(Scan(c.m_nKey, c.m_byType, c.m_nDataLength, c.m_dwLengthField), settings,
                          m_host);

        EXPECT_EQ(detail::GetBoKeySearchCount() - nSearches, c.m_bSearched ? 1u : 0u);
        const std::vector<std::string> lines = m_host.m_log.Lines();
        if (c.m_bReported) {
            ASSERT_EQ(lines.size(), 5u);
            EXPECT_EQ(lines[1], "Type of attack: Back Orifice scanning");
            // rfind from position 0 is a test for a prefix. What follows the bracket isn't
            // compared.
            EXPECT_EQ(lines[3].rfind("Source IP: 127.0.0.1 (", 0), 0u) << lines[3];
            EXPECT_EQ(lines[4], strPorts);
            EXPECT_EQ(Events(), std::vector<std::string>{kWarning});
        } else {
            EXPECT_TRUE(lines.empty());
            EXPECT_TRUE(Events().empty());
        }
        // Called for silent cases too. It also empties the socket after an answered case, so that
        // its three replies don't turn up in the next one.
        ExpectReplies(c.m_bAnswered, c.m_nKey);
    }
}

TEST_F(BackOrificeDetectorTest, CapturedCopiesOfOwnRepliesAreNotReported) {
    DetectBackOrifice(Scan(1234, 0x01, 19, 19), Unbounded(), m_host);
    // This both checks the answer and fills m_replies, which the loop below replays. Without three
    // replies the rest would prove nothing, hence ASSERT.
    ASSERT_EQ(ExpectReplies(true, 1234), 3);
    m_host.m_log.Clear();

    const std::uint64_t nSearches = detail::GetBoKeySearchCount();
    for (const test::ReceivedDatagram& reply : m_replies)
        DetectBackOrifice(FromReceived(reply, m_pPeer->Address(), m_pPeer->Port()), Unbounded(),
                          m_host);
    // One search for each copy shows that they weren't dropped by address or port: they got as far
    // as the key search and were left out after it.
    EXPECT_EQ(detail::GetBoKeySearchCount() - nSearches, 3u);
    EXPECT_TRUE(m_host.m_log.Lines().empty());
    ExpectReplies(false, 1234);
}

TEST_F(BackOrificeDetectorTest, LocalServerWithoutItsFileIsAnsweredAndRemembered) {
    // No server file is placed in the system directory here. That is the difference from the
    // intrusion test below, and it makes the detector answer without a report or a sound.
    DetectBackOrifice(ServerReply(kLocalServerPort, 777), Unbounded(), m_host);
    EXPECT_TRUE(m_host.m_log.Lines().empty());
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(ExpectReplies(true, 777), 3);

    // The same server to the same client: passed over before any key search.
    const std::uint64_t nSearches = detail::GetBoKeySearchCount();
    DetectBackOrifice(ServerReply(kLocalServerPort, 777), Unbounded(), m_host);
    EXPECT_EQ(detail::GetBoKeySearchCount(), nSearches);
    ExpectReplies(false, 777);

    // Another local port is another server: searched and answered again.
    DetectBackOrifice(ServerReply(kLocalServerPort + 1, 778), Unbounded(), m_host);
    // Counted from the same starting value: the repeated datagram added nothing, so the one search
    // belongs to the new port.
    EXPECT_EQ(detail::GetBoKeySearchCount(), nSearches + 1);
    EXPECT_EQ(ExpectReplies(true, 778), 3);
    EXPECT_TRUE(m_host.m_log.Lines().empty());
    EXPECT_TRUE(Events().empty());
}

TEST_F(BackOrificeDetectorTest, LocalServerWithItsFileIsReportedAsIntrusion) {
    PutInSystemDirectory("WINDLL.DLL");
    DetectBackOrifice(ServerReply(kLocalServerPort, 2024), Unbounded(), m_host);

    const std::vector<std::string> lines = m_host.m_log.Lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[1], "Type of attack: Attention! Back Orifice intrusion");
    EXPECT_EQ(lines[3].rfind("Source IP: 127.0.0.1 (", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "Ports: " + std::to_string(kLocalServerPort) + "->" +
                            std::to_string(m_pPeer->Port()));
    // The whole list is compared, so the order counts: the sound first, then the removal.
    EXPECT_EQ(Events(), (std::vector<std::string>{kInfected, "removal 2"}));
    EXPECT_EQ(ExpectReplies(true, 2024), 3);
}

// A flood of pings whose source addresses are claimed: every ping is
// reported, and the replies stay within the two bounds: one set per address
// in its window and the default sets per second.
TEST_F(BackOrificeDetectorTest, RepliesToClaimedSourcesStayWithinTheBounds) {
    // Every 127.x.y.z is this test's own loopback; one socket hears them all.
    test::CUdpReceiver anyPeer(htonl(INADDR_ANY));
    ASSERT_NE(anyPeer.Port(), 0);
    MonitorSettings settings; // ten sets a second
    // A window longer than the test: a loaded machine may take more than the
    // default ten seconds over the thousand pings from one address.
    settings.m_nReplyWindow = 3600;
    const auto Ping = [&](const std::string& strSource) {
        return MakeDatagram(FrameDirection::ToHost, Address(strSource.c_str()), anyPeer.Port(),
                            Address("127.0.0.2"), kLocalServerPort, 4711, 0x01, 19, 19);
    };
    // Reads until one wait passes without a datagram. The cap ends the loop even if datagrams
    // never stop coming.
    const auto CountReplies = [&anyPeer] {
        int nReceived = 0;
        while (nReceived < 100000 && anyPeer.Receive(200))
            ++nReceived;
        return nReceived;
    };

    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < 1000; ++n)
        DetectBackOrifice(Ping("127.0.0.1"), settings, m_host);
    const int nFromOne = CountReplies();
    for (int n = 1; n <= 1000; ++n)
        DetectBackOrifice(Ping("127.1." + std::to_string(n / 256) + "." + std::to_string(n % 256)),
                          settings, m_host);
    // Whole seconds over both loops, with the fraction cut off, which is why the limit below adds
    // one.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    const int nFromMany = CountReplies();

    EXPECT_EQ(nFromOne, kCounterReplyCount);
    // The sets of one second: the first of each second the loop ran in.
    EXPECT_GE(nFromMany, kCounterReplyCount);
    // With 2 full seconds, three replies a set and ten sets a second, at most 3 * 10 * 3 = 90
    // replies may arrive.
    EXPECT_LE(nFromMany, kCounterReplyCount * kDefaultRepliesPerSecond * (seconds + 1));
    // The bounds hold back replies only: each of the 2000 pings still writes its five lines.
    EXPECT_EQ(m_host.m_log.GetLineCount(), 2000 * 5);
}

} // namespace
} // namespace nivlor
