/*
 * Compares the body, header and date of mail messages with the text that goes over the wire,
 * without opening a connection, and checks how control characters are detected. SetBody converts
 * the text, and GetBody returns the converted form. The header and date depend on the process-wide
 * TZ variable, so the tests that format them set it first and do not rely on the order in which
 * they run.
 */
#include "platform/text/control_characters.h"
#include "report/smtp_message.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace nivlor {
namespace {

struct BodyCase {
    const char* m_pszName;
    std::string m_strText;
    std::string m_strOnTheWire;
};

// CR LF, a lone CR and a lone LF each count as one line end. So "a\r\r\nb" has two, the lone CR
// and the pair, and an empty line between them. A last line without an end gets none here.
TEST(SmtpMessageTest, BodyLinesEndInCrLfAndLinesOpeningWithADotGetAnother) {
    const BodyCase aCases[] = {
        {"empty", "", ""},
        {"a dot opens the text", ".first", "..first"},
        {"a lone dot further down", "a\r\n.\r\nb", "a\r\n..\r\nb"},
        {"bare LF line ends", "a\n.b\n", "a\r\n..b\r\n"},
        {"a dot after a bare LF cannot end the data", "x\n.\n", "x\r\n..\r\n"},
        {"a bare CR ends a line too", "a\r.b\r\rc", "a\r\n..b\r\n\r\nc"},
        {"CR before CR LF", "a\r\r\nb", "a\r\n\r\nb"},
        {"dots inside a line stay", "a.b .c\n..d", "a.b .c\r\n...d"},
        {"bytes outside ASCII pass", "caf\xe9\n\xff.", "caf\xe9\r\n\xff."},
    };
    for (const BodyCase& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        CSmtpMessage message("mailer");
        message.SetBody(testCase.m_strText);
        EXPECT_EQ(message.GetBody(), testCase.m_strOnTheWire);
    }
}

TEST(SmtpMessageTest, HeaderNamesSenderRecipientsSubjectDateAndMailer) {
    setenv("TZ", "UTC0", 1);
    CSmtpMessage message("Nivlor v.1.95 build 0811");
    message.m_from = {"Abuse Guard ", "guard@example.org"};
    // AddRecipient returns the index of the new entry, so the first gives 0 and the second 1.
    EXPECT_EQ(message.AddRecipient({"Support", "abuse@example.net"}), 0);
    EXPECT_EQ(message.AddRecipient({"", "noc@example.net"}), 1);
    message.m_strSubject = "Hacker's attack from your server";

    // The closing blank line belongs to the header, so the body can follow directly. The sender's
    // name ends in a space of its own, hence two before the bracket.
    const std::regex kHeader("From: Abuse Guard  <guard@example\\.org>\r\n"
                             "To: Support <abuse@example\\.net>,noc@example\\.net\r\n"
                             "Subject: Hacker's attack from your server\r\n"
                             "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
                             "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                             "\\d\\d:\\d\\d:\\d\\d \\+0000\r\n"
                             "X-Mailer: Nivlor v\\.1\\.95 build 0811\r\n"
                             "\r\n");
    const std::string strHeader = message.GetHeader();
    EXPECT_TRUE(std::regex_match(strHeader, kHeader)) << strHeader;
}

TEST(SmtpMessageTest, DateHasEnglishNamesAndANumericZone) {
    struct Case {
        const char* m_pszZone;
        std::time_t m_tTime;
        const char* m_pszDate;
    };
    // Zones count westward, so IST-5:30 gives +0530 and NST3:30 gives -0330. The second time is
    // 09:07:03 UTC. On 5 March 2024 the summer time of the last zone, which begins on the second
    // Sunday of March, has not started, hence -0500; in July it is -0400.
    const Case aCases[] = {
        {"UTC0", 945428321, "Fri, 17 Dec 1999 10:58:41 +0000"},
        {"CET-1", 945428321, "Fri, 17 Dec 1999 11:58:41 +0100"},
        {"IST-5:30", 1709629623, "Tue, 05 Mar 2024 14:37:03 +0530"},
        {"NST3:30", 1709629623, "Tue, 05 Mar 2024 05:37:03 -0330"},
        {"EST5EDT,M3.2.0,M11.1.0", 1709629623, "Tue, 05 Mar 2024 04:07:03 -0500"},
        {"EST5EDT,M3.2.0,M11.1.0", 1720170423, "Fri, 05 Jul 2024 05:07:03 -0400"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszZone);
        setenv("TZ", testCase.m_pszZone, 1);
        EXPECT_EQ(FormatSmtpDate(testCase.m_tTime), testCase.m_pszDate);
    }
}

TEST(SmtpMessageTest, ControlCharactersAreTold) {
    // The last text needs its length, as it would otherwise end at the zero byte and hold only
    // "a".
    for (const std::string& strText : {std::string("a\rb"), std::string("a\nb"), std::string("\t"),
                                       std::string("\x7f"), std::string("a\0b", 3)})
        EXPECT_TRUE(HoldsControlCharacter(strText)) << strText;
    // Byte 0xE9 is -23 as a signed char, so a plain signed comparison with 0x20 would wrongly
    // report it.
    EXPECT_FALSE(HoldsControlCharacter("Support <abuse@example.net> caf\xe9"));
}

} // namespace
} // namespace nivlor
