/*
 * Splits a start-up file into named item lines that keep their byte offsets, so a line found by
 * name can be cut out exactly.
 */
#include "platform/autostart/watched_lines.h"

#include "platform/text/text_blanks.h"

#include <map>

namespace nivlor {

std::vector<WatchedLine> ReadWatchedLines(std::string_view svFile) {
    std::vector<WatchedLine> aLines;
    std::map<std::string, int, std::less<>> mapSeen;
    std::size_t nAt = 0;
    while (nAt < svFile.size()) {
        const std::size_t nEnd = svFile.find('\n', nAt);
        const std::size_t nNext = nEnd == std::string_view::npos ? svFile.size() : nEnd + 1;
        std::string_view svLine = svFile.substr(nAt, (nEnd == std::string_view::npos ? svFile.size() : nEnd) - nAt);
        // Only the text loses the "\r"; the offsets still span it, so removal takes the whole
        // "\r\n".
        if (!svLine.empty() && svLine.back() == '\r')
            svLine.remove_suffix(1);
        const std::string_view svWords = TrimBlanks(svLine);
        if (!svWords.empty() && svWords.front() != '#') {
            WatchedLine line;
            line.m_strText = std::string(svLine);
            // Counts untrimmed text, so an indented copy is a different item. In "#x\nA\nA" the
            // second A becomes "A #2", with start 5 and next 6.
            const int nSeen = ++mapSeen[line.m_strText];
            line.m_strName =
                nSeen == 1 ? line.m_strText : line.m_strText + " #" + std::to_string(nSeen);
            line.m_nLineStart = nAt;
            line.m_nNextLine = nNext;
            aLines.push_back(std::move(line));
        }
        nAt = nNext;
    }
    return aLines;
}

std::optional<WatchedLine> FindWatchedLine(std::string_view svFile, const std::string& strName) {
    for (WatchedLine& line : ReadWatchedLines(svFile))
        if (line.m_strName == strName)
            return std::move(line);
    return std::nullopt;
}

// The offsets must come from these same bytes; after any edit, find the line again, since a start
// past the end makes substr throw.
std::string WithoutWatchedLine(std::string_view svFile, const WatchedLine& line) {
    std::string strFile(svFile.substr(0, line.m_nLineStart));
    strFile += svFile.substr(line.m_nNextLine);
    return strFile;
}

} // namespace nivlor
