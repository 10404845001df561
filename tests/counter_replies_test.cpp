/*
 * Checks the three counter-replies first as packets built in memory, then as datagrams sent by
 * SendCounterReplies. A UDP receiver in a network of the test's own takes the datagrams; each is
 * deciphered in place with the sending key and must then equal the plain packet from
 * BuildCounterReply. The failure cases look at the recording log window instead, which must hold
 * one error line for each of the three sends.
 */
#include "analysis/bo_cipher.h"
#include "analysis/counter_replies.h"
#include "settings/product_info.h"
#include "support/isolated_network.h"
#include "support/test_host.h"
#include "support/udp_receiver.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nivlor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The 17 bytes ahead of the text: eight fixed characters, the length and the number each as a low
// byte followed by three zeros, then the type.
Bytes Header(std::uint8_t byLength, std::uint8_t byNumber, std::uint8_t byType) {
    return {'*', '!', '*', 'Q', 'W', 'T', 'Y', '?', byLength, 0, 0, 0, byNumber, 0, 0, 0, byType};
}

std::string WebText() {
    return std::string(GetProductWebAddress()) + " ";
}

TEST(CounterReplyPacketTest, PlainPacketsCarryHeaderTextAndTwoZeros) {
    const struct {
        int m_nNumber;
        std::string m_strText;
        std::uint8_t m_byType;
    } kCases[] = {
        {1, "This host is under NIVLOR protection", 0x84},
        {2, "Your IP and Internet provider were detected", 0xC4},
        {3, WebText(), 0x44},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.m_nNumber);
        // 19 is the 17-byte header plus the two closing zeros, so the 36 characters of reply 1
        // give a length byte of 55.
        Bytes expected = Header(static_cast<std::uint8_t>(c.m_strText.size() + 19),
                                static_cast<std::uint8_t>(c.m_nNumber), c.m_byType);
        expected.insert(expected.end(), c.m_strText.begin(), c.m_strText.end());
        expected.push_back(0);
        expected.push_back(0);
        EXPECT_EQ(BuildCounterReply(c.m_nNumber), expected);
        EXPECT_EQ(GetCounterReplyText(c.m_nNumber), c.m_strText);
    }
    EXPECT_EQ(BuildCounterReply(1).size(), 55u);
    EXPECT_EQ(BuildCounterReply(2).size(), 62u);
    EXPECT_TRUE(BuildCounterReply(0).empty());
    EXPECT_TRUE(BuildCounterReply(4).empty());
}

TEST(CounterReplyPacketTest, KeyZeroGivesTheKnownFirstByte) {
    CBoKeyStream stream(0);
    // From key 0 the state becomes 2531011, and 2531011 >> 16 is 38, or 0x26. The packet opens
    // with '*', 0x2A, and 0x2A ^ 0x26 gives the 0x0C expected below.
    EXPECT_EQ(stream.NextByte(), 38);
    Bytes packet = BuildCounterReply(1);
    ApplyBoCipher(packet.data(), packet.size(), 0);
    EXPECT_EQ(packet[0], 0x0C);
    // Deciphering is the same operation, started again from the key.
    ApplyBoCipher(packet.data(), packet.size(), 0);
    EXPECT_EQ(packet, BuildCounterReply(1));
}

class CounterRepliesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(m_receiver.Port(), 0); }

    // Isolated before the socket is made, so that it lives in the test's own network.
    bool m_bIsolated = test::IsolateNetwork();
    test::CUdpReceiver m_receiver;
    test::CRecordingLogWindow m_log;
};

TEST_F(CounterRepliesTest, ThreeRepliesArriveInOrderFromOnePort) {
    const int nKey = 31337;
    SendCounterReplies(m_receiver.Address(), m_receiver.Port(), nKey, m_log);

    int nSourcePort = -1;
    for (int nNumber = 1; nNumber <= kCounterReplyCount; ++nNumber) {
        SCOPED_TRACE(nNumber);
        std::optional<test::ReceivedDatagram> datagram = m_receiver.Receive(5000);
        ASSERT_TRUE(datagram);
        // The first datagram sets the port the other two must share, which holds only if one
        // socket sends all three.
        if (nSourcePort < 0)
            nSourcePort = datagram->m_nSourcePort;
        EXPECT_EQ(datagram->m_nSourcePort, nSourcePort);
        // The bytes must differ from the plain packet before deciphering; otherwise the comparison
        // below could not show that they were enciphered at all.
        EXPECT_NE(datagram->m_abData, BuildCounterReply(nNumber));
        ApplyBoCipher(datagram->m_abData.data(), datagram->m_abData.size(), nKey);
        EXPECT_EQ(datagram->m_abData, BuildCounterReply(nNumber));
    }
    EXPECT_FALSE(m_receiver.Receive(100));
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(CounterRepliesTest, EachFailedSendIsReportedWithItsError) {
    // The kernel refuses UDP datagrams to port 0 with EINVAL.
    SendCounterReplies(m_receiver.Address(), 0, 1, m_log);
    const std::string strLine = "Error sending response. Error # " + std::to_string(EINVAL);
    EXPECT_EQ(m_log.Lines(), std::vector<std::string>(3, strLine));
}

TEST_F(CounterRepliesTest, WithoutASocketEverySendFailsAndIsReported) {
    // A child process with no file descriptors left cannot make the socket.
    const pid_t nChild = fork();
    ASSERT_GE(nChild, 0);
    if (nChild == 0) {
        // The sanitizer's first type check of a log window needs free descriptors:
        // one failed send (to port 0) while there are some gets it done.
        test::CRecordingLogWindow warmUp;
        SendCounterReplies(m_receiver.Address(), 0, 1, warmUp);
        // The limit stops new descriptors only; those already open stay usable.
        rlimit limit{0, 0};
        setrlimit(RLIMIT_NOFILE, &limit);
        test::CRecordingLogWindow log;
        SendCounterReplies(m_receiver.Address(), m_receiver.Port(), 1, log);
        // The error expected is that of sending on an invalid descriptor, not the EMFILE of the
        // socket call before it.
        const std::string strLine = "Error sending response. Error # " + std::to_string(EBADF);
        // The child reports through its exit status, since a failed expectation in it would not
        // reach the parent. _exit also skips the exit handlers inherited through fork.
        _exit(log.Lines() == std::vector<std::string>(3, strLine) ? 0 : 1);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(nChild, &nStatus, 0), nChild);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_FALSE(m_receiver.Receive(100));
}

} // namespace
} // namespace nivlor
