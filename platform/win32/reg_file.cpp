/*
 * Turns the text of a .reg file into key sections with their values, and writes such sections back
 * as text. ParseRegFile brings UTF-16 input to UTF-8, splits the text into lines, checks the
 * header and gives the lines to CRegFileParser. The parser's methods share the current line index:
 * ParseHex moves it over continued lines, and error messages take their line number from it. The
 * first fault ends the parse, leaves a message and empties the section list. FormatRegFile undoes
 * the parser's steps and picks for each value a form that reads back to the same bytes.
 */
#include "platform/win32/reg_file.h"

#include "platform/text/byte_reader.h"
#include "platform/text/control_characters.h"
#include "platform/text/hex_digit.h"
#include "platform/text/text_blanks.h"
#include "platform/text/text_lines.h"
#include "platform/text/utf16_text.h"

#include <algorithm>
#include <cstdio>

namespace nivlor {

namespace {

constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
// Written lines, their closing "\" included, stay within this width.
constexpr size_t kLineWidth = 80;

bool StartsWithNoCase(std::string_view sv, std::string_view svPrefix) {
    return sv.size() >= svPrefix.size() && EqualsNoCase(sv.substr(0, svPrefix.size()), svPrefix);
}

// 1 to 8 hex digits.
bool ParseHexNumber(std::string_view sv, DWORD& dw) {
    // Eight digits fill the 32 bits of a DWORD, so the shift below loses nothing. "1f" gives 1,
    // then 1 << 4 | 15 = 31. After a bad digit dw holds what was read up to it.
    if (sv.empty() || sv.size() > 8)
        return false;
    dw = 0;
    for (char c : sv) {
        int d = HexDigit(c);
        if (d < 0)
            return false;
        dw = dw << 4 | static_cast<DWORD>(d);
    }
    return true;
}

// Returns false in all cases, so that callers can report and leave in one statement. It replaces
// an earlier message, which ParseRegFile makes use of.
bool Fail(std::string& strError, int nLine, const std::string& strWhat) {
    strError = "line " + std::to_string(nLine) + ": " + strWhat;
    return false;
}

// A carriage return left inside a line, its line feed taken off, is a line
// end of a file written with CR alone, which runs its lines into one.
bool HoldsLoneCarriageReturn(std::string_view svLine) {
    return svLine.find('\r') != std::string_view::npos;
}
constexpr const char* kLoneCarriageReturn =
    "the lines end in a carriage return alone (CR); a .reg file's lines end in CR LF or LF";

// Shows a piece of a faulty line in a message: cut short if long, control
// characters spelled out so the message stays one harmless line.
std::string Quote(std::string_view sv) {
    std::string str = "'";
    for (char c : sv.substr(0, 40)) {
        unsigned char uc = static_cast<unsigned char>(c);
        if (IsControlCharacter(c)) {
            char sz[8];
            std::snprintf(sz, sizeof sz, "\\x%02x", uc);
            str += sz;
        } else {
            str += c;
        }
    }
    return str + (sv.size() > 40 ? "...'" : "'");
}

// Parses the lines after the header. The lines are views into a text that the caller owns, and the
// error string is held by reference, so both must outlive the parser.
class CRegFileParser {
public:
    CRegFileParser(std::vector<std::string_view> aLines, bool bUnicode, std::string& strError)
        : m_aLines(std::move(aLines)), m_bUnicode(bUnicode), m_strError(strError) {}

    bool Parse(std::vector<RegFileSection>& aSections);
    // After a failed Parse: the line the fault was found on, and its number.
    std::string_view FaultyLine() const { return m_aLines[m_nIndex]; }
    int LineNumber() const { return static_cast<int>(m_nIndex) + 1; }

private:
    bool ParseSection(std::string_view svLine, std::vector<RegFileSection>& aSections);
    bool ParseValue(std::string_view svLine, RegFileSection* pSection);
    bool ParseQuoted(std::string_view svLine, size_t& nPos, std::string& str, const char* pszWhat);
    bool ParseHex(std::string_view svRest, std::vector<BYTE>& abData);

    std::vector<std::string_view> m_aLines;
    bool m_bUnicode;
    std::string& m_strError;
    // Zero-based index of the current line. A successful Parse leaves it past the last line, where
    // FaultyLine must not be called.
    size_t m_nIndex = 0;
};

bool CRegFileParser::Parse(std::vector<RegFileSection>& aSections) {
    RegFileSection* pSection = nullptr;
    bool bHaveSection = false;
    for (m_nIndex = 1; m_nIndex < m_aLines.size(); ++m_nIndex) {
        std::string_view svLine = TrimBlanks(m_aLines[m_nIndex]);
        if (svLine.empty() || svLine.front() == ';')
            continue;
        if (svLine.front() == '[') {
            if (!ParseSection(svLine, aSections))
                return false;
            // Taken again after each new section, because growing the vector may move its elements
            // and leave the old pointer dangling.
            pSection = &aSections.back();
            bHaveSection = true;
        } else if (svLine.front() == '"' || svLine.front() == '@') {
            // Until the first section pSection is null, and ParseValue uses it without a test.
            if (!bHaveSection)
                return Fail(m_strError, LineNumber(), "value outside a key section");
            if (!ParseValue(svLine, pSection))
                return false;
        } else {
            return Fail(m_strError, LineNumber(),
                        "expected a key section, a value or a comment, found " + Quote(svLine));
        }
    }
    return true;
}

bool CRegFileParser::ParseSection(std::string_view svLine, std::vector<RegFileSection>& aSections) {
    // Needs both brackets, which also keeps size() - 2 from wrapping on a lone "[".
    if (svLine.size() < 2 || svLine.back() != ']')
        return Fail(m_strError, LineNumber(), "expected ']' at the end of the key name");
    std::string_view svName = svLine.substr(1, svLine.size() - 2);
    RegFileSection section;
    section.m_nLine = LineNumber();
    // The "-" of "[-key]" marks a deletion and has to come off before the rest is read as a key
    // name.
    if (!svName.empty() && svName.front() == '-') {
        section.m_bDelete = true;
        svName.remove_prefix(1);
    }
    // The registry takes names up to a NUL; one inside would name another key.
    if (svName.find('\0') != std::string_view::npos)
        return Fail(m_strError, LineNumber(), "NUL character in the key name");
    if (!ParseKeyName(svName, section.m_key))
        return Fail(m_strError, LineNumber(), "invalid key name " + Quote(svName));
    if (section.m_bDelete && section.m_key.IsRoot())
        return Fail(m_strError, LineNumber(), "a root key cannot be deleted");
    // Added only once all checks have passed. A key named twice gives two sections, in file order.
    aSections.push_back(std::move(section));
    return true;
}

// A quoted name or string from nPos (at the opening quote) to past the
// closing one, with \\ and \" undone.
bool CRegFileParser::ParseQuoted(std::string_view svLine, size_t& nPos, std::string& str,
                                 const char* pszWhat) {
    str.clear();
    // The first step skips the opening quote. On success nPos is left just past the closing one,
    // where the callers carry on.
    for (++nPos; nPos < svLine.size(); ++nPos) {
        char c = svLine[nPos];
        if (c == '"') {
            ++nPos;
            return true;
        }
        if (c == '\\') {
            // A backslash at the end of the line has nothing to escape, so the string counts as
            // unterminated; strings do not continue on the next line.
            if (nPos + 1 >= svLine.size())
                break;
            char cNext = svLine[++nPos];
            // Only these two escapes exist: a\\b gives a\b, while \n is an error and not a line
            // feed.
            if (cNext != '\\' && cNext != '"')
                return Fail(m_strError, LineNumber(),
                            "unknown escape " + Quote(std::string("\\") + cNext) + " in " +
                                pszWhat);
            str += cNext;
        } else {
            str += c;
        }
    }
    return Fail(m_strError, LineNumber(), std::string("unterminated ") + pszWhat);
}

// Comma-separated hex bytes; a line ending in "\" continues on the next.
bool CRegFileParser::ParseHex(std::string_view svRest, std::vector<BYTE>& abData) {
    for (;;) {
        std::string_view svPart = TrimBlanks(svRest);
        bool bContinued = !svPart.empty() && svPart.back() == '\\';
        if (bContinued)
            svPart = TrimBlanks(svPart.substr(0, svPart.size() - 1));
        // A comma at the end is allowed only before the continuation mark: "01,02,\" is cut to
        // "01,02", while "01,02," without the mark is reported as missing a byte.
        if (bContinued && !svPart.empty() && svPart.back() == ',')
            svPart.remove_suffix(1);
        // Nothing before the mark or after the colon is no fault, so "hex:" alone gives a value of
        // no bytes.
        while (!svPart.empty()) {
            size_t nComma = svPart.find(',');
            std::string_view svByte = TrimBlanks(svPart.substr(0, nComma));
            // One digit counts as the low half: "f" is 0x0f, and "a5" gives 10 << 4 | 5 = 0xa5.
            // Longer pieces get -1 as the low half and are rejected. An empty one does too, but
            // has its own message, tested first.
            int nHigh = svByte.size() == 2 ? HexDigit(svByte[0]) : 0;
            int nLow = svByte.empty() || svByte.size() > 2 ? -1 : HexDigit(svByte.back());
            if (svByte.empty())
                return Fail(m_strError, LineNumber(), "missing hex byte between commas");
            if (nHigh < 0 || nLow < 0)
                return Fail(m_strError, LineNumber(), "bad hex byte " + Quote(svByte));
            abData.push_back(static_cast<BYTE>(nHigh << 4 | nLow));
            if (nComma == std::string_view::npos)
                break;
            svPart.remove_prefix(nComma + 1);
            if (svPart.empty())
                return Fail(m_strError, LineNumber(), "missing hex byte after the last comma");
        }
        if (!bContinued)
            return true;
        // Tested before the index moves, so that FaultyLine and LineNumber still refer to a line
        // that exists.
        if (m_nIndex + 1 >= m_aLines.size())
            return Fail(m_strError, LineNumber(), "hex data continues past the end of the file");
        // The next line is taken as data whatever it holds: a blank one ends the value, and a
        // comment there is a bad hex byte.
        svRest = m_aLines[++m_nIndex];
    }
}

bool CRegFileParser::ParseValue(std::string_view svLine, RegFileSection* pSection) {
    RegFileValue value;
    // Kept now, because the index may stand on a later line once ParseHex has returned.
    value.m_nLine = LineNumber();
    size_t nPos = 0;
    // "@" stands for the value with the empty name, so m_strName stays empty. FormatRegFile turns
    // an empty name back into "@".
    if (svLine.front() == '@') {
        nPos = 1;
    } else if (!ParseQuoted(svLine, nPos, value.m_value.m_strName, "value name")) {
        return false;
    } else if (value.m_value.m_strName.find('\0') != std::string::npos) {
        return Fail(m_strError, LineNumber(), "NUL character in the value name");
    }
    while (nPos < svLine.size() && IsBlank(svLine[nPos]))
        ++nPos;
    if (nPos >= svLine.size() || svLine[nPos] != '=')
        return Fail(m_strError, LineNumber(), "expected '=' after value name");
    ++nPos;
    while (nPos < svLine.size() && IsBlank(svLine[nPos]))
        ++nPos;
    // Refused because the section removes the whole key.
    if (pSection->m_bDelete)
        return Fail(m_strError, LineNumber(), "values cannot follow a key deletion");

    std::string_view svData = svLine.substr(nPos);
    RegValue& v = value.m_value;
    if (svData.empty())
        return Fail(m_strError, LineNumber(), "missing data after '='");
    // In svData the opening quote is at 0, where nEnd starts. After ParseQuoted it points behind
    // the closing quote, and only blanks may follow there, so a comment after the string is an
    // error.
    if (svData.front() == '"') {
        size_t nEnd = 0;
        std::string str;
        if (!ParseQuoted(svData, nEnd, str, "string"))
            return false;
        if (!TrimBlanks(svData.substr(nEnd)).empty())
            return Fail(m_strError, LineNumber(),
                        "unexpected text after the string: " +
                            Quote(TrimBlanks(svData.substr(nEnd))));
        v.m_dwType = REG_SZ;
        v.m_abData.assign(str.begin(), str.end());
        // The file's text has no terminator, but stored strings carry one.
        v.m_abData.push_back(0);
    } else if (svData == "-") {
        value.m_bDelete = true;
    } else if (StartsWithNoCase(svData, "dword:")) {
        DWORD dw = 0;
        std::string_view svDigits = TrimBlanks(svData.substr(6));
        if (!ParseHexNumber(svDigits, dw))
            return Fail(m_strError, LineNumber(), "bad dword value " + Quote(svDigits));
        v.m_dwType = REG_DWORD;
        // Lowest byte first, whatever the byte order of the machine: 12345678 is stored as 78 56
        // 34 12.
        v.m_abData = {BYTE(dw), BYTE(dw >> 8), BYTE(dw >> 16), BYTE(dw >> 24)};
    } else if (StartsWithNoCase(svData, "hex:") || StartsWithNoCase(svData, "hex(")) {
        size_t nColon = svData.find(':');
        v.m_dwType = REG_BINARY;
        // Both prefixes have three letters, so index 3 is either the colon or the opening
        // parenthesis. A plain "hex:" keeps REG_BINARY.
        if (svData[3] == '(') {
            size_t nClose = svData.find(')');
            // The closing parenthesis must stand right before the first colon. In "hex(2):" they
            // are at 5 and 6, and the one character from index 4 gives type 2. A missing colon
            // fails the same test, so the substr after it always has a valid position.
            if (nClose == std::string_view::npos || nClose + 1 != nColon ||
                !ParseHexNumber(svData.substr(4, nClose - 4), v.m_dwType))
                return Fail(m_strError, LineNumber(),
                            "bad value type " + Quote(svData.substr(0, nColon)));
        }
        if (!ParseHex(svData.substr(nColon + 1), v.m_abData))
            return false;
        // Version 5 files hold these strings as UTF-16; the store keeps bytes.
        if (m_bUnicode && (v.m_dwType == REG_EXPAND_SZ || v.m_dwType == REG_MULTI_SZ)) {
            // UTF-16 units are two bytes each. The message names the value's first line, since the
            // current one may be the last of its hex lines.
            if (v.m_abData.size() % 2 != 0)
                return Fail(m_strError, value.m_nLine,
                            "UTF-16 string data with an odd number of bytes");
            std::string str = Utf16LeToUtf8(v.m_abData.data(), v.m_abData.size());
            v.m_abData.assign(str.begin(), str.end());
        }
    } else {
        std::string_view svType = svData.substr(0, svData.find(':'));
        return Fail(m_strError, LineNumber(), "unknown value type " + Quote(svType));
    }
    // Reached only when the whole value has been read. Values with the same name are all kept, in
    // file order.
    pSection->m_aValues.push_back(std::move(value));
    return true;
}

// The reverse of ParseQuoted: C:\a becomes "C:\\a", quotes included.
std::string EscapeQuoted(const std::string& str) {
    std::string strOut = "\"";
    for (char c : str) {
        if (c == '\\' || c == '"')
            strOut += '\\';
        strOut += c;
    }
    return strOut + "\"";
}

bool HasLineBreak(std::string_view sv) {
    return sv.find_first_of("\r\n") != std::string_view::npos;
}

// A REG_SZ that a quoted string gives back exactly: one terminator at the
// end, none inside, no line break.
bool IsPlainString(const std::vector<BYTE>& abData) {
    // Data without a terminator is not plain, since reading a quoted string would add one. Such
    // data, and no data at all, is written as hex(1) instead. A terminator alone is plain and
    // gives "".
    if (abData.empty() || abData.back() != 0)
        return false;
    std::string_view sv(reinterpret_cast<const char*>(abData.data()), abData.size() - 1);
    return sv.find('\0') == std::string_view::npos && !HasLineBreak(sv);
}

// Hex bytes after the prefix, wrapped as regedit does: each line ends in ",\"
// within the width and the next starts with two spaces.
void AppendHexLines(std::string& strOut, std::string strLine, const std::vector<BYTE>& abData) {
    char sz[4];
    for (size_t i = 0; i < abData.size(); ++i) {
        bool bLast = i + 1 == abData.size();
        std::snprintf(sz, sizeof sz, bLast ? "%02x" : "%02x,", abData[i]);
        // The 4 covers two digits, a comma and the closing "\". A line of 76 characters takes one
        // more such byte and ends at 80; one of 77 is wrapped first.
        size_t cchNeeded = bLast ? 2 : 4; // a byte that is not the last needs room for "\"
        // A line holding just the indent is not broken again. A prefix already too wide is closed
        // before its first byte, and ParseHex accepts a first line without bytes.
        if (strLine.size() + cchNeeded > kLineWidth && strLine.size() > 2) {
            strOut += strLine + "\\\n";
            strLine = "  ";
        }
        strLine += sz;
    }
    // With no bytes the prefix alone is written, which reads back as empty data.
    strOut += strLine + "\n";
}

} // namespace

bool ParseRegFile(std::string_view svFile, std::vector<RegFileSection>& aSections,
                  std::string& strError) {
    aSections.clear();
    std::string strText;
    // The bytes FF FE at the start mark UTF-16, low byte first. They are left out of the
    // conversion, as the UTF-8 mark is below, since the header line would not match with a mark in
    // front.
    if (svFile.size() >= 2 && BYTE(svFile[0]) == 0xFF && BYTE(svFile[1]) == 0xFE) {
        strText =
            Utf16LeToUtf8(reinterpret_cast<const BYTE*>(svFile.data()) + 2, svFile.size() - 2);
        // The odd byte is at the end, on the last line.
        if (svFile.size() % 2 != 0)
            return Fail(strError,
                        static_cast<int>(std::count(strText.begin(), strText.end(), '\n')) + 1,
                        "the file ends in half a UTF-16 character (it is " +
                            std::to_string(svFile.size()) + " bytes long, an odd number)");
    } else if (svFile.size() >= 3 && svFile.substr(0, 3) == "\xEF\xBB\xBF") {
        strText = svFile.substr(3);
    } else {
        strText = svFile;
    }

    // The lines point into strText, which must stay unchanged until the parser is done.
    const std::vector<std::string_view> aLines = SplitLines(strText);

    std::string_view svHeader = aLines.empty() ? std::string_view{} : TrimBlanks(aLines[0]);
    if (svHeader != kHeader4 && svHeader != kHeader5)
        return Fail(strError, 1,
                    HoldsLoneCarriageReturn(svHeader)
                        ? kLoneCarriageReturn
                        : "missing header: expected REGEDIT4 or Windows Registry Editor Version "
                          "5.00");
    // The header, not the encoding of the file, decides how hex string data is read: a UTF-8 file
    // with the version 5 header still holds UTF-16 there.
    CRegFileParser parser(aLines, svHeader == kHeader5, strError);
    if (!parser.Parse(aSections)) {
        // A lone CR inside a string is taken as it stands; only where the
        // line does not parse are the line ends its fault.
        if (HoldsLoneCarriageReturn(parser.FaultyLine()))
            Fail(strError, parser.LineNumber(), kLoneCarriageReturn);
        aSections.clear();
        return false;
    }
    return true;
}

bool FormatRegFile(const std::vector<RegFileSection>& aSections, std::string& strFile,
                   std::string& strError) {
    // With the version 4 header the hex strings below are read back as the bytes they are, without
    // a UTF-16 conversion.
    strFile = std::string(kHeader4) + "\n\n";
    for (const RegFileSection& section : aSections) {
        std::string strKey = section.m_key.FullName();
        // A break would split the line, and the rest would be read as a line of its own. On
        // failure strFile keeps what was written so far, so callers must go by the return value.
        if (HasLineBreak(strKey)) {
            strError = "the key name " + Quote(strKey) + " holds a line break";
            return false;
        }
        strFile += (section.m_bDelete ? "[-" : "[") + strKey + "]\n";
        for (const RegFileValue& value : section.m_aValues) {
            const RegValue& v = value.m_value;
            if (HasLineBreak(v.m_strName)) {
                strError = "the value name " + Quote(v.m_strName) + " under " + strKey +
                           " holds a line break";
                return false;
            }
            std::string strLine = (v.m_strName.empty() ? "@" : EscapeQuoted(v.m_strName)) + "=";
            // Tested first, because a deletion has no type or data to write.
            if (value.m_bDelete) {
                strFile += strLine + "-\n";
            } else if (v.m_dwType == REG_SZ && IsPlainString(v.m_abData)) {
                // Leaves off the terminator, which ParseValue adds again.
                std::string str(v.m_abData.begin(), v.m_abData.end() - 1);
                strFile += strLine + EscapeQuoted(str) + "\n";
            } else if (v.m_dwType == REG_DWORD && v.m_abData.size() == 4) {
                // The bytes 0a 00 00 00 give dword:0000000a. A REG_DWORD of another length cannot
                // be written this way and goes out as hex(4).
                const DWORD dw = CByteReader(v.m_abData).Le32();
                char sz[16];
                std::snprintf(sz, sizeof sz, "dword:%08x", dw);
                strFile += strLine + sz + "\n";
            } else {
                // Large enough for the longest prefix, "hex(ffffffff):", which is 14 characters
                // and the closing zero.
                char sz[16];
                if (v.m_dwType == REG_BINARY)
                    std::snprintf(sz, sizeof sz, "hex:");
                else
                    std::snprintf(sz, sizeof sz, "hex(%x):", v.m_dwType);
                AppendHexLines(strFile, strLine + sz, v.m_abData);
            }
        }
        strFile += "\n";
    }
    return true;
}

} // namespace nivlor
