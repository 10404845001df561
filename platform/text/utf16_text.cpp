/*
 * Re-encodes UTF-16 as UTF-8 one code point at a time; bytes are first gathered into code units,
 * so both entry points treat surrogates alike.
 */
#include "platform/text/utf16_text.h"

#include "platform/text/byte_reader.h"

namespace nivlor {

namespace {

// Checks nothing: cp must be at most 0x10FFFF and no surrogate, which the caller sees to.
void AppendUtf8(std::string& str, char32_t cp) {
    if (cp < 0x80) {
        str += static_cast<char>(cp);
    } else if (cp < 0x800) {
        str += static_cast<char>(0xC0 | cp >> 6);
        str += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        str += static_cast<char>(0xE0 | cp >> 12);
        str += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        str += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        str += static_cast<char>(0xF0 | cp >> 18);
        str += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        str += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        str += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view svText) {
    std::string str;
    for (std::size_t i = 0; i < svText.size(); ++i) {
        const char32_t u = svText[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < svText.size()) {
            const char32_t uLow = svText[i + 1];
            if (uLow >= 0xDC00 && uLow < 0xE000) {
                // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written F0 9F 98 80.
                AppendUtf8(str, 0x10000 + ((u - 0xD800) << 10) + (uLow - 0xDC00));
                ++i;
                continue;
            }
        }
        // Only this unit is used up, so whatever follows a lone high surrogate is still converted
        // in its own right.
        AppendUtf8(str, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
    return str;
}

std::string Utf16LeToUtf8(const std::uint8_t* pb, std::size_t cb) {
    CByteReader units(pb, cb);
    // Rounding cb / 2 down keeps every read within the cb bytes.
    std::u16string strUnits(cb / 2, u'\0');
    for (char16_t& unit : strUnits)
        unit = static_cast<char16_t>(units.Le16());
    return Utf16ToUtf8(strUnits);
}

} // namespace nivlor
