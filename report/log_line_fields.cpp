/*
 * Classifies report lines by label, cuts single fields out of them and joins lines for copying,
 * without keeping any state.
 */
#include "report/log_line_fields.h"

#include <algorithm>

namespace nivlor {

// The order decides when a line holds several labels: one with both "Time" and "Ports" gives 1.
int ClassifyLine(std::string_view line) {
    if (line.find("Time") != std::string_view::npos)
        return 1;
    if (line.find("Source IP") != std::string_view::npos)
        return 3;
    if (line.find("Ports") != std::string_view::npos)
        return 5;
    return 0;
}

std::string ExtractField(std::string_view line, LogLineField nField) {
    if (nField == LogLineField::HostName) {
        const std::size_t nOpen = line.find('(');
        if (nOpen == std::string_view::npos)
            return "";
        std::string_view rest = line.substr(nOpen + 1);
        return std::string(rest.substr(0, rest.find(')')));
    }
    const std::size_t nColon = line.find(':');
    // A line ending at its colon, or one character after it, has no value.
    if (nColon == std::string_view::npos || nColon + 2 > line.size())
        return "";
    std::string_view value = line.substr(nColon + 2);
    if (nField == LogLineField::Address)
        value = value.substr(0, value.find_first_of(" ("));
    return std::string(value);
}

std::string JoinLogLines(const std::vector<std::string>& aLines, std::size_t nMaxLines) {
    std::string strText;
    const std::size_t nCount = std::min(aLines.size(), nMaxLines);
    for (std::size_t n = 0; n < nCount; ++n) {
        strText += aLines[n];
        strText += "\r\n";
    }
    return strText;
}

} // namespace nivlor
