/*
 * Finds the lines of one INI section that begin with given keys, and makes edited copies of the
 * text around them. ReadIniSection records each line's byte offsets and names it by key and
 * running number; FindIniSectionLine reads the section again to turn such a name back into
 * offsets. WithoutLine and WithValue cut the text at those offsets unchecked, so they need the
 * same text the line was read from. After an edit, offsets and numbers must be read afresh.
 */
#include "inspect/ini_section.h"

#include "platform/text/text_blanks.h"

#include <cstdio>

namespace nivlor {

namespace {

// m_svText points into the file's text and must not outlive it. m_nNext equals the file's size
// after the last line, which ends the callers' loops.
struct TextLine {
    std::string_view m_svText; // without its line end
    std::size_t m_nStart = 0;
    std::size_t m_nNext = 0;
};

// The line starting at nAt; nAt must be below the file's size.
TextLine LineAt(std::string_view svFile, std::size_t nAt) {
    std::size_t nEnd = svFile.find('\n', nAt);
    const std::size_t nNext = nEnd == std::string_view::npos ? svFile.size() : nEnd + 1;
    if (nEnd == std::string_view::npos)
        nEnd = svFile.size();
    // For "a=1\r\n" at offset 0 the text ends at 3 and the next line starts at 5.
    if (nEnd > nAt && svFile[nEnd - 1] == '\r')
        --nEnd;
    return {svFile.substr(nAt, nEnd - nAt), nAt, nNext};
}

} // namespace

// A key counts only when a semicolon closes it: "load;run;" gives both keys, "load;run" just the
// first. Empty pieces are dropped.
std::vector<std::string> SplitLineKeys(std::string_view svParam) {
    std::vector<std::string> astrKeys;
    for (std::size_t nEnd = svParam.find(';'); nEnd != std::string_view::npos;
         nEnd = svParam.find(';')) {
        if (nEnd > 0)
            astrKeys.emplace_back(svParam.substr(0, nEnd));
        svParam.remove_prefix(nEnd + 1);
    }
    return astrKeys;
}

// Gives nothing when the header is absent, but an empty list when the section is there without a
// matching line. The header must equal the whole line, case and blanks included, and the first
// match wins.
std::optional<std::vector<IniSectionLine>>
ReadIniSection(std::string_view svFile, std::string_view svHeader,
               const std::vector<std::string>& astrKeys) {
    std::size_t nBody = std::string_view::npos;
    for (std::size_t nAt = 0; nAt < svFile.size();) {
        const TextLine line = LineAt(svFile, nAt);
        if (line.m_svText == svHeader) {
            nBody = line.m_nNext;
            break;
        }
        nAt = line.m_nNext;
    }
    if (nBody == std::string_view::npos)
        return std::nullopt;

    std::vector<IniSectionLine> aLines;
    // One pass over the section per key, so the result is grouped by key and not in file order.
    for (const std::string& strKey : astrKeys) {
        int nNumber = 1;
        for (std::size_t nAt = nBody; nAt < svFile.size();) {
            const TextLine line = LineAt(svFile, nAt);
            nAt = line.m_nNext;
            const std::string_view svWords = TrimBlanks(line.m_svText);
            if (svWords.empty())
                continue;
            if (svWords.front() == '[')
                break;
            // Compared with the untrimmed line, so an indented key does not match.
            if (line.m_svText.substr(0, strKey.size()) != strKey)
                continue;
            // For "load = a.exe" the value starts at offset 7 of the line; blanks after the value
            // stay part of it.
            std::size_t nValue = strKey.size();
            while (nValue < line.m_svText.size() &&
                   (line.m_svText[nValue] == '=' || IsBlank(line.m_svText[nValue])))
                ++nValue;
            char szNumber[16];
            std::snprintf(szNumber, sizeof szNumber, " #%i", nNumber++);
            aLines.push_back({strKey + szNumber, std::string(line.m_svText.substr(nValue)),
                              line.m_nStart, line.m_nStart + nValue,
                              line.m_nStart + line.m_svText.size(), line.m_nNext});
        }
    }
    return aLines;
}

std::optional<IniSectionLine> FindIniSectionLine(std::string_view svFile, std::string_view svHeader,
                                                 const std::vector<std::string>& astrKeys,
                                                 const std::string& strName) {
    const auto aLines = ReadIniSection(svFile, svHeader, astrKeys);
    if (!aLines)
        return std::nullopt;
    for (const IniSectionLine& line : *aLines)
        if (line.m_strName == strName)
            return line;
    return std::nullopt;
}

std::string WithoutLine(std::string_view svFile, const IniSectionLine& line) {
    std::string strFile(svFile.substr(0, line.m_nLineStart));
    strFile += svFile.substr(line.m_nNextLine);
    return strFile;
}

// The value's end lies before the line end, so "load=a\r\n" given b becomes "load=b\r\n".
std::string WithValue(std::string_view svFile, const IniSectionLine& line,
                      std::string_view svValue) {
    std::string strFile(svFile.substr(0, line.m_nValueStart));
    strFile += svValue;
    strFile += svFile.substr(line.m_nValueEnd);
    return strFile;
}

} // namespace nivlor
