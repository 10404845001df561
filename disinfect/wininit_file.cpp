#include "disinfect/wininit_file.h"

#include "platform/win32/registry_key.h"
#include "platform/text/text_blanks.h"

namespace nivlor {

namespace {

constexpr std::string_view kRenameSection = "rename";

struct Line {
    std::size_t m_nBegin = 0; // first byte
    std::size_t m_nEnd = 0;   // one past its last byte, before the line end
    std::size_t m_nNext = 0;  // first byte of the next line
    bool m_bEnded = false;    // a line end follows; the last line may have none
};

Line LineAt(std::string_view svFile, std::size_t nAt) {
    const std::size_t nFeed = svFile.find('\n', nAt);
    Line line;
    line.m_nBegin = nAt;
    line.m_bEnded = nFeed != std::string_view::npos;
    line.m_nNext = line.m_bEnded ? nFeed + 1 : svFile.size();
    line.m_nEnd = line.m_bEnded ? nFeed : svFile.size();
    if (line.m_bEnded && line.m_nEnd > nAt && svFile[line.m_nEnd - 1] == '\r')
        --line.m_nEnd;
    return line;
}

// The section a header line opens ("[ rename ]" gives "rename"), or nothing
// for a line that is no header.
bool SectionName(std::string_view svLine, std::string_view& svName) {
    svLine = TrimBlanks(svLine);
    if (svLine.empty() || svLine.front() != '[')
        return false;
    const std::size_t nClose = svLine.find(']');
    svName = TrimBlanks(
        svLine.substr(1, nClose == std::string_view::npos ? svLine.size() - 1 : nClose - 1));
    return true;
}

std::string_view LineEndOf(std::string_view svFile) {
    const std::size_t nFeed = svFile.find('\n');
    if (nFeed == std::string_view::npos)
        return "\r\n";
    return nFeed > 0 && svFile[nFeed - 1] == '\r' ? "\r\n" : "\n";
}

// The insertion of svText after the line: right after its line end, or, for
// a last line without one, after a line end put there first.
WininitInsertion After(const Line& line, std::string_view svLineEnd, std::string svText) {
    if (!line.m_bEnded)
        return {line.m_nNext, std::string(svLineEnd) + svText};
    return {line.m_nNext, std::move(svText)};
}

} // namespace

WininitInsertion PlanRenameLine(std::string_view svFile, std::string_view svLine) {
    const std::string_view svLineEnd = LineEndOf(svFile);
    const std::string strLine = std::string(svLine) + std::string(svLineEnd);
    bool bInSection = false;
    Line last; // the header, then the section's last line that is not blank
    // Each pass takes at least one byte, so the walk ends with the file.
    for (std::size_t nAt = 0; nAt < svFile.size();) {
        const Line line = LineAt(svFile, nAt);
        const std::string_view svText = svFile.substr(line.m_nBegin, line.m_nEnd - line.m_nBegin);
        std::string_view svName;
        if (SectionName(svText, svName)) {
            if (bInSection)
                break;
            bInSection = EqualsNoCase(svName, kRenameSection);
            last = line;
        } else if (bInSection && !TrimBlanks(svText).empty()) {
            last = line;
        }
        nAt = line.m_nNext;
    }
    if (bInSection)
        return After(last, svLineEnd, strLine);
    std::string strSection = "[rename]" + std::string(svLineEnd) + strLine;
    if (!svFile.empty() && svFile.back() != '\n')
        strSection.insert(0, svLineEnd);
    return {svFile.size(), std::move(strSection)};
}

std::string WithInsertion(std::string_view svFile, const WininitInsertion& insertion) {
    std::string strFile(svFile.substr(0, insertion.m_nAt));
    strFile += insertion.m_strText;
    strFile += svFile.substr(insertion.m_nAt);
    return strFile;
}

} // namespace nivlor
