// Any bytes as a win.ini: the lines found lie inside the file, in order within
// a key, and the undo edits touch nothing but their own line.
#include "inspect/ini_section.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    using namespace nivlor;
    const std::string_view svFile(reinterpret_cast<const char*>(pbData), cbData);
    const std::vector<std::string> astrKeys = SplitLineKeys("load;run;r;");
    const auto aLines = ReadIniSection(svFile, "[windows]", astrKeys);
    if (!aLines)
        return 0;
    for (const IniSectionLine& line : *aLines) {
        if (!(line.m_nLineStart <= line.m_nValueStart && line.m_nValueStart <= line.m_nValueEnd &&
              line.m_nValueEnd <= line.m_nNextLine && line.m_nNextLine <= svFile.size()))
            std::abort();
        if (svFile.substr(line.m_nValueStart, line.m_nValueEnd - line.m_nValueStart) !=
            line.m_strValue)
            std::abort();
        const std::string strWithout = WithoutLine(svFile, line);
        if (strWithout.size() != svFile.size() - (line.m_nNextLine - line.m_nLineStart) ||
            std::string_view(strWithout).substr(0, line.m_nLineStart) !=
                svFile.substr(0, line.m_nLineStart) ||
            std::string_view(strWithout).substr(line.m_nLineStart) !=
                svFile.substr(line.m_nNextLine))
            std::abort();
        // A value put back reads back under the same name.
        const std::string strRestored = WithValue(svFile, line, "C:\\OLD.EXE");
        const auto restored =
            FindIniSectionLine(strRestored, "[windows]", astrKeys, line.m_strName);
        if (!restored || restored->m_strValue.substr(0, 10) != "C:\\OLD.EXE")
            std::abort();
    }
    return 0;
}
