// Any bytes as a log line (a report line holds the attacker's host name):
// every field is a piece of the line, and an address field never holds a
// blank or "(".
#include "report/log_line_fields.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string_view line(reinterpret_cast<const char*>(pData), nSize);
    const int nClass = nivlor::ClassifyLine(line);
    if (nClass != 0 && nClass != 1 && nClass != 3 && nClass != 5)
        std::abort();
    for (auto nField : {nivlor::LogLineField::Value, nivlor::LogLineField::Address,
                        nivlor::LogLineField::HostName}) {
        const std::string strField = nivlor::ExtractField(line, nField);
        if (!strField.empty() && line.find(strField) == std::string_view::npos)
            std::abort();
        if (nField == nivlor::LogLineField::Address &&
            strField.find_first_of(" (") != std::string::npos)
            std::abort();
    }
    return 0;
}
