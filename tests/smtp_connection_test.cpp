// The SMTP client against real sockets on loopback: servers of the test's
// own that misbehave on purpose, and a real SMTP server (aiosmtpd).
#include "report/abuse_report.h"
#include "report/smtp_connection.h"
#include "settings/product_info.h"
#include "support/isolated_network.h"
#include "support/scripted_smtp_server.h"
#include "support/smtp_sink.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace nivlor {
namespace {

using namespace std::chrono_literals;
using test::Close;
using test::Hear;
using test::Pause;
using test::Reset;
using test::Say;
using test::ServerStep;

// Each test runs in a network namespace of its own or not at all: a skip in SetUp keeps the test
// body from running.
class SmtpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::IsolateNetwork())
            GTEST_SKIP() << "no network namespace of our own: look-ups would ask the name server";
    }
};

// One conversation with a scripted server and what Connect must make of it. A successful Connect
// leaves the last reply empty; after a failure it holds what the server had said, without the
// final line end.
struct ReplyCase {
    const char* m_pszName;
    std::vector<ServerStep> m_script;
    bool m_bConnected;
    std::string m_strLastReply;
    // All the server received, the HELO line's host name written as "*".
    std::string m_strReceived;
    // Both limits are in milliseconds. A silent server runs into the time-out; a server that keeps
    // sending small pieces does not, so the reply limit bounds the reply as a whole.
    int m_nTimeout = 10000;
    int m_nReplyLimit = 60000;
    // Over before the time-out could have passed once.
    bool m_bAtOnce = true;
};

// The text with the host name of its HELO line replaced by "*".
std::string WithoutHostName(const std::string& strText) {
    // The host name depends on the machine. The pattern stops at the CR, so the commands after
    // HELO stay visible, and a text without HELO comes back unchanged.
    return std::regex_replace(strText, std::regex("HELO [^\r]*\r\n"), "HELO *\r\n");
}

// HELO goes out only after an accepted greeting; a refused one is answered with QUIT alone. Each
// case checks the result, the last reply, the time taken and the commands the server received.
TEST_F(SmtpConnectionTest, ConnectCopesWithWhatServersSay) {
    const std::string strLong(1500, 'x');
    const std::string strTrickled = "250 hello, slowly";
    // The 17 characters come 100 ms apart, so the reply to HELO takes about 1.7 seconds. No pause
    // reaches the time-out of 1000, so only the reply limit of 600 can end the wait, after about
    // six characters.
    std::vector<ServerStep> trickle = {Say("220 ready\r\n"), Hear()};
    for (char ch : strTrickled)
        for (ServerStep step : {Say(std::string(1, ch)), Pause(100ms)})
            trickle.push_back(step);
    trickle.push_back(Say("\r\n"));
    // QUIT is expected both after a successful Connect and after a reply to HELO that was cut off.
    const std::string kHeloQuit = "HELO *\r\nQUIT\r\n";
    // The pieces "25" and "0 hello" must be joined, not taken for a code of 25. The closing server
    // has a time-out of 30000 and must still be done sooner, so the close itself has to end the
    // wait. The long refusal has 1504 characters, of which 999 are kept: "554 " and 995 times x.
    const ReplyCase aCases[] = {
        {"554 greeting: QUIT, and the greeting is the last reply",
         {Say("554 no service here\r\n"), Hear(), Say("221 bye\r\n")},
         false,
         "554 no service here",
         "QUIT\r\n"},
        {"a reply split after 25",
         {Say("220 ready\r\n"), Hear(), Say("25"), Pause(300ms), Say("0 hello\r\n"), Hear(),
          Say("221 bye\r\n")},
         true,
         "",
         kHeloQuit},
        {"a reply that begins with letters",
         {Say("hello there\r\n"), Hear(), Say("221 bye\r\n")},
         false,
         "hello there",
         "QUIT\r\n"},
        {"a server that goes silent: what came before",
         {Say("22")},
         false,
         "22",
         "QUIT\r\n",
         300,
         60000,
         false},
        {"a server that closes the connection",
         {Say("220 ready\r\n"), Hear(), Say("250-partial"), Close()},
         false,
         "250-partial",
         "HELO *\r\n",
         30000},
        {"a server that trickles its reply", trickle, false, strTrickled, kHeloQuit, 1000, 600,
         false},
        {"several lines to a reply",
         {Say("220-first\r\n220-second\r\n"), Pause(150ms), Say("220 last\r\n"), Hear(),
          Say("250-hello\r\n250 SIZE 1000\r\n"), Hear(), Say("221 bye\r\n")},
         true,
         "",
         kHeloQuit},
        {"a refusal of several lines",
         {Say("554-not here\r\n554 go away\r\n"), Hear(), Say("221 bye\r\n")},
         false,
         "554-not here\r\n554 go away",
         "QUIT\r\n"},
        {"a first line longer than the buffer, then in step",
         {Say("220 " + strLong + "\r\n"), Hear(), Say("250 hello\r\n"), Hear(), Say("221 bye\r\n")},
         true,
         "",
         kHeloQuit},
        {"a refusal longer than the buffer",
         {Say("554 " + strLong + "\r\n"), Hear(), Say("221 bye\r\n")},
         false,
         ("554 " + strLong).substr(0, 999),
         "QUIT\r\n"},
    };
    for (const ReplyCase& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        test::CScriptedSmtpServer server(testCase.m_script);
        ASSERT_NE(server.GetPort(), 0);
        const auto start = std::chrono::steady_clock::now();
        bool bConnected = false;
        std::string strLastReply;
        {
            // Nothing here calls Disconnect, so the QUIT of a connected case comes from the
            // destructor. The block makes that happen before the clock is read and before the
            // received text is compared.
            CSmtpConnection connection;
            // Both limits are set before Connect, because it already waits for the greeting and
            // the reply to HELO.
            connection.m_nTimeout = testCase.m_nTimeout;
            connection.m_nReplyLimit = testCase.m_nReplyLimit;
            bConnected = connection.Connect("127.0.0.1", server.GetPort());
            strLastReply = connection.GetLastReply();
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(bConnected, testCase.m_bConnected);
        // The trickled reply is cut at a point that depends on timing, so it is checked as a
        // proper beginning of the line instead of an exact text.
        if (testCase.m_strLastReply == strTrickled) {
            // Cut off while it trickled: what had come, never the whole line.
            EXPECT_FALSE(strLastReply.empty());
            // Searching backwards from position 0 can only find the text at the very start. An
            // empty reply would be found there too, hence the check before this one.
            EXPECT_EQ(strTrickled.rfind(strLastReply, 0), 0u) << strLastReply;
            EXPECT_LT(strLastReply.size(), strTrickled.size()) << strLastReply;
        } else {
            EXPECT_EQ(strLastReply, testCase.m_strLastReply);
        }
        if (testCase.m_bAtOnce) {
            EXPECT_LT(elapsed, std::chrono::milliseconds(testCase.m_nTimeout));
        }
        EXPECT_EQ(WithoutHostName(server.Received()), testCase.m_strReceived);
    }
}

// The top-level name "invalid" is reserved and resolves nowhere. Without a connection the later
// calls must return false, and the last reply stays empty as no server has spoken.
TEST_F(SmtpConnectionTest, AnUnresolvableHostFailsAtOnceWithNoReply) {
    CSmtpConnection connection;
    EXPECT_FALSE(connection.Connect("nivlor-no-such-host.invalid", 25));
    EXPECT_EQ(connection.GetLastReply(), "");
    EXPECT_FALSE(connection.SendMail(CSmtpMessage("mailer")));
    EXPECT_FALSE(connection.Disconnect());
}

// Builds a report as the program would send it, with the sender split from its written form; tests
// vary just the recipients and the body.
CSmtpMessage MessageTo(std::vector<SmtpAddress> aRecipients, const std::string& strBody) {
    CSmtpMessage message(kProductVersionLine);
    message.m_from = SplitMailAddress("Abuse Guard <guard@example.org>");
    for (const SmtpAddress& recipient : aRecipients)
        message.AddRecipient(recipient);
    message.m_strSubject = kReportSubject;
    message.SetBody(strBody);
    return message;
}

TEST_F(SmtpConnectionTest, AServerThatAbortsEndsTheSendingNotTheProgram) {
    // Up to the 354 and the end of the data, then the connection is torn
    // down: the reply fails, and the QUIT that follows meets a dead socket.
    std::vector<ServerStep> script = test::AcceptingScript();
    // The first ten steps are kept, so the reset takes the place of the answer to the data. The
    // number depends on the order of steps in AcceptingScript and has to follow any change there.
    script.resize(10);
    script.push_back(Reset());
    test::CScriptedSmtpServer server(script);
    CSmtpConnection connection;
    ASSERT_TRUE(connection.Connect("127.0.0.1", server.GetPort()));
    EXPECT_FALSE(connection.SendMail(MessageTo({{"", "abuse@example.net"}}, "body")));
    // No answer to QUIT can come, hence false. Writing to a reset socket raises SIGPIPE by
    // default, which would end the whole test program unless the client prevents it.
    EXPECT_FALSE(connection.Disconnect());
}

// Put into a RCPT line as it stands, this address would end that command and begin a second one
// with another recipient. SendMail must refuse it before MAIL, so that no part of the transaction
// reaches the server.
TEST_F(SmtpConnectionTest, AnAddressWithALineBreakSendsNothing) {
    test::CScriptedSmtpServer server(test::AcceptingScript());
    {
        CSmtpConnection connection;
        ASSERT_TRUE(connection.Connect("127.0.0.1", server.GetPort()));
        EXPECT_FALSE(connection.SendMail(
            MessageTo({{"", "abuse@example.net>\r\nRCPT TO:<other@example.net"}}, "body")));
        EXPECT_EQ(connection.GetLastReply(), "");
    }
    // Read after the block has destroyed the connection, so a command sent late would be seen too.
    const std::string strReceived = server.Received();
    EXPECT_EQ(strReceived.find("MAIL"), std::string::npos) << strReceived;
    EXPECT_EQ(strReceived.find("RCPT"), std::string::npos) << strReceived;
}

// Every CR is followed by LF and every LF follows a CR.
bool EveryLineEndsInCrLf(const std::string& strText) {
    // A CR at the very end and an LF at the very start count as bare. In "\r\r\n" the first CR
    // fails, as another CR follows it. An empty text passes.
    for (std::size_t nAt = 0; nAt < strText.size(); ++nAt) {
        if (strText[nAt] == '\r' && (nAt + 1 == strText.size() || strText[nAt + 1] != '\n'))
            return false;
        if (strText[nAt] == '\n' && (nAt == 0 || strText[nAt - 1] != '\r'))
            return false;
    }
    return true;
}

TEST_F(SmtpConnectionTest, AMessageToTwoRecipientsArrivesWholeAtARealServer) {
    test::CSmtpSink sink;
    std::string strWhy;
    ASSERT_TRUE(sink.Start(25, strWhy)) << strWhy;
    // In a POSIX zone the sign is reversed: CET-1 lies one hour east of UTC. Without a summer time
    // rule the Date line reads +0100 all year.
    setenv("TZ", "CET-1", 1);

    // Dots where they would end the data, the line ends a Linux editor
    // leaves, and enough lines that the body takes many sends.
    std::vector<std::pair<std::string, std::string>> aLines = {
        {".a dot first", "\n"}, {".", "\n"},       {"bare LF", "\n"},
        {"bare CR", "\r"},      {"CR LF", "\r\n"}, {"..two dots", "\n"}};
    for (int nLine = 0; nLine < 5000; ++nLine)
        aLines.push_back({(nLine % 7 == 0 ? "." : "") + std::string("line ") +
                              std::to_string(nLine) + std::string(60, '-'),
                          "\n"});
    aLines.push_back({"no line end at the end", ""});
    std::string strBody, strBodyArrived;
    for (const auto& [strLine, strEnd] : aLines) {
        // The arriving text has the dots as written: the dot added for the wire is removed again
        // by the server. Only the line ends differ, each becoming CR LF.
        strBody += strLine + strEnd;
        // The line end before the final dot closes the last line.
        strBodyArrived += strLine + "\r\n";
    }

    bool bQuitAnswered = false;
    {
        CSmtpConnection connection;
        ASSERT_TRUE(connection.Connect("127.0.0.1", 25)) << connection.GetLastReply();
        ASSERT_TRUE(connection.SendMail(
            MessageTo({{"Support", "abuse@example.net"}, {"", "noc@example.net"}}, strBody)))
            << connection.GetLastReply();
        // Called explicitly because the destructor could not tell whether the server answered
        // QUIT.
        bQuitAnswered = connection.Disconnect();
    }
    EXPECT_TRUE(bQuitAnswered);

    const std::vector<test::ReceivedMail> aMails = sink.Mails();
    // Both recipients share one transaction, so the server must see a single mail and not one for
    // each.
    ASSERT_EQ(aMails.size(), 1u);
    const test::ReceivedMail& mail = aMails[0];
    EXPECT_EQ(mail.m_strSender, "guard@example.org");
    EXPECT_EQ(mail.m_astrRecipients,
              (std::vector<std::string>{"abuse@example.net", "noc@example.net"}));
    const std::size_t nHeaderEnd = mail.m_strData.find("\r\n\r\n");
    ASSERT_NE(nHeaderEnd, std::string::npos);
    // The two spaces after Guard are right: the name split from the sender keeps its trailing
    // space and the header adds one. A recipient without a name appears as a bare address.
    const std::regex kHeader("From: Abuse Guard  <guard@example\\.org>\r\n"
                             "To: Support <abuse@example\\.net>,noc@example\\.net\r\n"
                             "Subject: Hacker's attack from your server\r\n"
                             "Date: \\w{3}, \\d\\d \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d \\+0100\r\n"
                             "X-Mailer: Nivlor v\\.1\\.95 build 0811\r\n");
    // The first blank line ends the header. Adding 2 keeps the line end of the last header line,
    // which the pattern needs; the body starts 4 further, past the blank line.
    const std::string strHeader = mail.m_strData.substr(0, nHeaderEnd + 2);
    EXPECT_TRUE(std::regex_match(strHeader, kHeader)) << strHeader;
    const std::string strArrived = mail.m_strData.substr(nHeaderEnd + 4);
    // Given both ends, mismatch stops at the shorter text, so a body cut short is handled too. The
    // message then shows 40 characters from the first difference instead of both whole bodies.
    const auto [itArrived, itExpected] = std::mismatch(
        strArrived.begin(), strArrived.end(), strBodyArrived.begin(), strBodyArrived.end());
    EXPECT_TRUE(strArrived == strBodyArrived)
        << "the body differs at character " << (itArrived - strArrived.begin()) << ": "
        << ::testing::PrintToString(strArrived.substr(itArrived - strArrived.begin(), 40));
    EXPECT_TRUE(EveryLineEndsInCrLf(mail.m_strData));
}

} // namespace
} // namespace nivlor
