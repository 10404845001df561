/*
 * Feeds a reply reader prepared pieces of server output, without a socket, and checks when it
 * calls the reply complete, which code it finds and which text it keeps. The caller asks for
 * space, fills at most that much and reports the count with Take, until the reply is complete. A
 * line with a dash after its code announces another line. The code stays 0 while the reply is
 * unfinished or if it does not begin with three digits.
 */
#include "report/smtp_reply_reader.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nivlor {
namespace {

// Feeds each receive as a server would, in pieces no larger than the space
// the reader offers; stops once the reply is complete.
void Receive(CSmtpReplyReader& reader, const std::vector<std::string>& astrReceives) {
    for (const std::string& strReceive : astrReceives) {
        std::size_t nAt = 0;
        while (nAt < strReceive.size() && !reader.IsComplete()) {
            // The space is asked for anew each round, since Take changes it. It must be above zero
            // while the reply is incomplete, or this loop would not end.
            const std::size_t nPiece = std::min(reader.GetSpaceSize(), strReceive.size() - nAt);
            std::memcpy(reader.GetSpace(), strReceive.data() + nAt, nPiece);
            reader.Take(nPiece);
            nAt += nPiece;
        }
    }
}

struct ReplyCase {
    const char* m_pszName;
    std::vector<std::string> m_astrReceives;
    bool m_bComplete;
    int m_nCode;
    std::string m_strText;
};

TEST(SmtpReplyReaderTest, GathersOneWholeReplyFromItsReceives) {
    const std::string strLong(1500, 'x');
    // The kept text is "220 " and 995 times x.
    const std::string strFirst999 = ("220 " + strLong).substr(0, 999);
    // A line of 998 characters: its CR is the buffer's last byte, its LF comes later.
    const std::string strEdge = "220 " + std::string(994, 'y');
    std::string strManyLines;
    // Each line has 16 characters with its end, 1600 in all. The 999 kept are 62 whole lines and
    // "250-abc", yet the closing line beyond them must still complete the reply.
    for (int nLine = 0; nLine < 100; ++nLine)
        strManyLines += "250-abcdefghij\r\n";
    // Once complete, the text drops its last line end; an unfinished reply is shown as it came.
    // What follows the last line, such as "354 extra", must not change the code or the text.
    const ReplyCase aCases[] = {
        {"one line", {"250 ok\r\n"}, true, 250, "250 ok"},
        {"split after 25", {"25", "0 ok\r\n"}, true, 250, "250 ok"},
        {"line end split", {"250 ok\r", "\n"}, true, 250, "250 ok"},
        {"a code alone", {"221\r\n"}, true, 221, "221"},
        {"several lines",
         {"250-a\r\n250-b\r\n", "250 c\r\n"},
         true,
         250,
         "250-a\r\n250-b\r\n250 c"},
        {"after the last line", {"250 ok\r\n354 extra\r\n"}, true, 250, "250 ok"},
        {"letters", {"hello\r\n"}, true, 0, "hello"},
        {"digits and a letter", {"2x0 a\r\n"}, true, 0, "2x0 a"},
        {"unfinished", {"250 o"}, false, 0, "250 o"},
        {"unfinished second line", {"250-a\r\n250 b"}, false, 0, "250-a\r\n250 b"},
        {"a bare LF ends nothing", {"250 ok\n"}, false, 0, "250 ok\n"},
        {"first line longer than the buffer", {"220 " + strLong + "\r\n"}, true, 220, strFirst999},
        {"long line, then in step",
         {"250-" + strLong + "\r\n", "250 end\r\n"},
         true,
         250,
         ("250-" + strLong).substr(0, 999)},
        {"CR at the buffer's end", {strEdge + "\r\n250 next\r\n"}, true, 220, strEdge},
        {"long line, still unfinished", {"220 " + strLong}, false, 0, strFirst999},
        {"kept text is bounded",
         {strManyLines + "250 end\r\n"},
         true,
         250,
         strManyLines.substr(0, 999)},
    };
    for (const ReplyCase& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        // Each case gets a new reader, because Receive feeds nothing to one that is already
        // complete.
        CSmtpReplyReader reader;
        Receive(reader, testCase.m_astrReceives);
        EXPECT_EQ(reader.IsComplete(), testCase.m_bComplete);
        EXPECT_EQ(reader.GetCode(), testCase.m_nCode);
        EXPECT_EQ(reader.GetText(), testCase.m_strText);
    }
}

} // namespace
} // namespace nivlor
