// Any bytes as a wininit.ini: nothing of the file is lost or changed, and
// the "nul=" line goes in whole, on a line of its own, in a [rename] section.
#include "disinfect/wininit_file.h"
#include "platform/text/text_blanks.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kLine = "nul=/opt/x/umgr32";

// The section a header line opens, in lower case and without the blanks
// around it; nothing for a line that is no header.
std::optional<std::string> HeaderName(std::string_view svLine) {
    if (!svLine.empty() && svLine.back() == '\r')
        svLine.remove_suffix(1);
    svLine = nivlor::TrimBlanks(svLine);
    if (svLine.empty() || svLine.front() != '[')
        return std::nullopt;
    std::string strName;
    for (char c : nivlor::TrimBlanks(svLine.substr(1, svLine.find(']') - 1)))
        strName += c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
    return strName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    using namespace nivlor;
    const std::string_view svFile(reinterpret_cast<const char*>(pbData), cbData);
    const WininitInsertion insertion = PlanRenameLine(svFile, kLine);
    const std::string& strText = insertion.m_strText;
    if (insertion.m_nAt > svFile.size())
        std::abort();
    const std::string strAfter = WithInsertion(svFile, insertion);
    if (strAfter.compare(0, insertion.m_nAt, svFile.substr(0, insertion.m_nAt)) != 0 ||
        strAfter.substr(insertion.m_nAt + strText.size()) != svFile.substr(insertion.m_nAt))
        std::abort();

    // The inserted text ends with the line, and the line starts a line.
    const std::string strCrLf = std::string(kLine) + "\r\n";
    const std::string strLf = std::string(kLine) + "\n";
    if (!strText.ends_with(strCrLf) && !strText.ends_with(strLf))
        std::abort();
    const std::size_t nLine = insertion.m_nAt + strText.size() -
                              (strText.ends_with(strCrLf) ? strCrLf.size() : strLf.size());
    if (nLine > 0 && strAfter[nLine - 1] != '\n')
        std::abort();
    // The nearest header above it opens [rename].
    std::optional<std::string> section;
    for (std::size_t nAt = 0; nAt < nLine;) {
        const std::size_t nEnd = strAfter.find('\n', nAt);
        if (nEnd == std::string::npos || nEnd >= nLine)
            std::abort();
        const auto name = HeaderName(std::string_view(strAfter).substr(nAt, nEnd - nAt));
        if (name)
            section = name;
        nAt = nEnd + 1;
    }
    if (section != "rename")
        std::abort();
    return 0;
}
