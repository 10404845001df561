// Any bytes as a .reg file: the reader refuses them with a message naming a
// line, or gives sections that the writer puts out and the reader takes back
// unchanged.
#include "platform/win32/reg_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Sections and values are compared by position, so a change of order counts as a difference. Two
// deleted values match on their names alone, whatever type and data they hold.
bool SameSections(const std::vector<nivlor::RegFileSection>& a,
                  const std::vector<nivlor::RegFileSection>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].m_key.FullName() != b[i].m_key.FullName() || a[i].m_bDelete != b[i].m_bDelete ||
            a[i].m_aValues.size() != b[i].m_aValues.size())
            return false;
        for (size_t j = 0; j < a[i].m_aValues.size(); ++j) {
            const nivlor::RegFileValue& x = a[i].m_aValues[j];
            const nivlor::RegFileValue& y = b[i].m_aValues[j];
            if (x.m_bDelete != y.m_bDelete || x.m_value.m_strName != y.m_value.m_strName ||
                (!x.m_bDelete && (x.m_value.m_dwType != y.m_value.m_dwType ||
                                  x.m_value.m_abData != y.m_value.m_abData)))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    std::string_view svFile(reinterpret_cast<const char*>(pbData), cbData);
    std::vector<nivlor::RegFileSection> aSections, aBack;
    std::string strError;
    if (!nivlor::ParseRegFile(svFile, aSections, strError)) {
        // rfind with position 0 can match only at the very start, so this tests for a prefix. A
        // refusal must also keep its message to one line and leave no half-read sections behind.
        if (strError.rfind("line ", 0) != 0 || strError.find('\n') != std::string::npos ||
            !aSections.empty())
            std::abort();
        return 0;
    }
    std::string strText;
    // The writer may refuse sections that the reader took; that ends the run without counting as a
    // failure.
    if (!nivlor::FormatRegFile(aSections, strText, strError))
        return 0;
    // Sections are compared, not texts, since the written file may be laid out differently from
    // the input.
    if (!nivlor::ParseRegFile(strText, aBack, strError) || !SameSections(aSections, aBack))
        std::abort();
    return 0;
}
