/*
 * Turns column widths into comma-separated text for the profile and back. Reading is forgiving:
 * each entry is judged alone, so one bad width costs only its own column. Bounds are checked on
 * reading, not on writing.
 */
#include "app/shell/column_width_memory.h"

#include "settings/profile.h"
#include "settings/settings.h"

#include <charconv>

namespace nivlor {

std::vector<std::optional<int>> ParseColumnWidths(const std::string& strText,
                                                  std::size_t nColumns) {
    std::vector<std::optional<int>> anWidths(nColumns);
    std::size_t nStart = 0;
    // With "170,300" and three columns, nStart runs 0, 4, 8; 8 is past the size of 7, so the third
    // column stays empty. The <= lets an empty entry after a final comma still be visited.
    for (std::size_t nColumn = 0; nColumn < nColumns && nStart <= strText.size(); ++nColumn) {
        std::size_t nEnd = strText.find(',', nStart);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        int nWidth = 0;
        const char* pszFirst = strText.data() + nStart;
        const char* pszLast = strText.data() + nEnd;
        const auto [pszStop, error] = std::from_chars(pszFirst, pszLast, nWidth);
        // from_chars stops at the first character that is no digit, so the whole entry must have
        // been used: "170px" and "170 " are refused, as are numbers too large for int.
        if (pszFirst != pszLast && error == std::errc() && pszStop == pszLast &&
            nWidth >= kMinColumnWidth && nWidth <= kMaxColumnWidth)
            anWidths[nColumn] = nWidth;
        nStart = nEnd + 1;
    }
    return anWidths;
}

std::string FormatColumnWidths(const std::vector<int>& anWidths) {
    std::string strText;
    for (std::size_t n = 0; n < anWidths.size(); ++n) {
        if (n > 0)
            strText += ',';
        strText += std::to_string(anWidths[n]);
    }
    return strText;
}

std::vector<std::optional<int>> ReadColumnWidths(const char* pszKey, std::size_t nColumns) {
    return ParseColumnWidths(GetProfileString(kSectionMainWindowSize, pszKey, ""), nColumns);
}

void WriteColumnWidths(const char* pszKey, const std::vector<int>& anWidths) {
    WriteProfileString(kSectionMainWindowSize, pszKey, FormatColumnWidths(anWidths).c_str());
}

} // namespace nivlor
