// A manual page of docs/man as man shows it: plain text lines, the way a
// user reads and copies them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace nivlor::test {

// The lines of docs/man/strName rendered by man -l, wide enough that no line
// is broken; empty when man cannot render it.
inline std::vector<std::string> RenderedManualPage(const std::string& strName) {
    const std::string strCommand = "MANWIDTH=200 MANPAGER=cat man -l '" +
                                   std::string(NIVLOR_SOURCE_DIR) + "/docs/man/" + strName +
                                   "' 2>/dev/null";
    std::vector<std::string> astrLines;
    FILE* pOutput = popen(strCommand.c_str(), "r");
    if (!pOutput)
        return astrLines;
    std::string strText;
    char ach[4096];
    for (std::size_t n; (n = std::fread(ach, 1, sizeof ach, pOutput)) > 0;)
        strText.append(ach, n);
    if (pclose(pOutput) != 0)
        return astrLines;
    for (std::size_t nStart = 0; nStart < strText.size();) {
        const std::size_t nEnd = std::min(strText.find('\n', nStart), strText.size());
        astrLines.push_back(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return astrLines;
}

// The lines of the section strSection (its heading as man prints it, e.g.
// "SYNOPSIS"), each without its indent, empty ones left out.
inline std::vector<std::string> ManualSection(const std::vector<std::string>& astrPage,
                                              const std::string& strSection) {
    std::vector<std::string> astrLines;
    bool bInside = false;
    for (const std::string& strLine : astrPage) {
        if (!strLine.empty() && strLine[0] != ' ') {
            bInside = strLine == strSection;
            continue;
        }
        const std::size_t nText = strLine.find_first_not_of(' ');
        if (bInside && nText != std::string::npos)
            astrLines.push_back(strLine.substr(nText));
    }
    return astrLines;
}

} // namespace nivlor::test
