// Feeds stored column-width texts to their reader: it gives one entry per
// column asked for, each empty or a width within the bounds, and the widths
// written back read the same.
#include "app/shell/column_width_memory.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize == 0)
        return 0;
    const std::size_t nColumns = pData[0] % 16;
    const std::string strText(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    const auto anWidths = nivlor::ParseColumnWidths(strText, nColumns);
    if (anWidths.size() != nColumns)
        std::abort();
    std::vector<int> anKept;
    for (const auto& nWidth : anWidths) {
        if (nWidth && (*nWidth < nivlor::kMinColumnWidth || *nWidth > nivlor::kMaxColumnWidth))
            std::abort();
        anKept.push_back(nWidth.value_or(nivlor::kMinColumnWidth));
    }
    const auto anAgain = nivlor::ParseColumnWidths(nivlor::FormatColumnWidths(anKept), nColumns);
    for (std::size_t n = 0; n < nColumns; ++n)
        if (anAgain[n] != anKept[n])
            std::abort();
    return 0;
}
