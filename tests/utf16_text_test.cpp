/*
 * Runs each text through two converters, one taking UTF-16 units and one taking little-endian
 * bytes, and expects the same UTF-8 from both, with U+FFFD for a surrogate without its partner.
 */
#include "platform/text/utf16_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nivlor {
namespace {

TEST(Utf16TextTest, PairsAreCombinedAndLoneSurrogatesReplaced) {
    struct Case {
        const char* m_pszName;
        std::u16string m_strText;
        std::string m_strUtf8;
    };
    // The pair D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8.
    const Case aCases[] = {
        {"ASCII", u"Run", "Run"},
        {"two and three bytes", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {"a pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"a high surrogate at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
        {"a high surrogate before a letter", u"\xD83Dx", "\xEF\xBF\xBDx"},
        {"a lone low surrogate", u"\xDE00", "\xEF\xBF\xBD"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        EXPECT_EQ(Utf16ToUtf8(testCase.m_strText), testCase.m_strUtf8);
        std::vector<std::uint8_t> abLittleEndian;
        for (char16_t unit : testCase.m_strText) {
            // Low byte first: 0x20AC goes in as AC, 20.
            abLittleEndian.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            abLittleEndian.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        abLittleEndian.push_back(0x41); // half a unit, left out
        EXPECT_EQ(Utf16LeToUtf8(abLittleEndian.data(), abLittleEndian.size()), testCase.m_strUtf8);
    }
}

} // namespace
} // namespace nivlor
