// The lines of a text file.
#pragma once

#include <string_view>
#include <vector>

namespace nivlor {

// The lines of svText without their line ends ("\n" or "\r\n"); a last line
// without one counts, an empty text has none.
inline std::vector<std::string_view> SplitLines(std::string_view svText) {
    std::vector<std::string_view> aLines;
    while (!svText.empty()) {
        const std::size_t nEnd = svText.find('\n');
        std::string_view svLine = svText.substr(0, nEnd);
        if (!svLine.empty() && svLine.back() == '\r')
            svLine.remove_suffix(1);
        aLines.push_back(svLine);
        if (nEnd == std::string_view::npos)
            break;
        svText.remove_prefix(nEnd + 1);
    }
    return aLines;
}

} // namespace nivlor
