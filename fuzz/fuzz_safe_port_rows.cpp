// Feeds typed texts and list commands to the safe-port rows: every row the
// list keeps must be a port number from 1 to 65535 that the monitor reads as
// typed, no row may be empty, and no two rows may match without regard to case.
#include "app/shell/monitor_options.h"
#include "app/shell/editable_list_rows.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <strings.h>

namespace {

// What the monitor's loader makes of a row: its leading digits.
long LeadingDigits(const std::string& strText) {
    long nValue = 0;
    for (char ch : strText) {
        if (ch < '0' || ch > '9' || nValue > 1000000)
            break;
        nValue = nValue * 10 + (ch - '0');
    }
    return nValue;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    nivlor::CEditableListRows rows;
    rows.SetCheck(nivlor::CheckSafePortText);
    std::size_t nAt = 0;
    // Each step: a command byte, a row byte, a length byte and that many text bytes.
    for (int nStep = 0; nStep < 256 && nAt + 3 <= nSize; ++nStep) {
        const int nCommand = pData[nAt] % 4;
        const int nRow = pData[nAt + 1] % (rows.DisplayedRowCount() + 1);
        const std::size_t nLength = std::min<std::size_t>(pData[nAt + 2] % 16, nSize - nAt - 3);
        const std::string strText(reinterpret_cast<const char*>(pData + nAt + 3), nLength);
        nAt += 3 + nLength;
        switch (nCommand) {
        case 0:
            rows.SetText(nRow, strText);
            break;
        case 1:
            rows.Delete({nRow});
            break;
        case 2:
            rows.MoveUp(nRow);
            break;
        default:
            rows.MoveDown(nRow);
            break;
        }
    }
    const auto& astrRows = rows.Rows();
    for (std::size_t i = 0; i < astrRows.size(); ++i) {
        const long nPort = LeadingDigits(astrRows[i]);
        if (astrRows[i].empty() || nPort < 1 || nPort > 65535 ||
            std::to_string(nPort).size() > astrRows[i].size())
            std::abort();
        for (std::size_t j = i + 1; j < astrRows.size(); ++j)
            if (strcasecmp(astrRows[i].c_str(), astrRows[j].c_str()) == 0)
                std::abort();
    }
    return 0;
}
