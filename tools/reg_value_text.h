// Values as reg.exe's command line takes and shows them: type names, the
// data of an add's /d and the data column of a query.
#pragma once

#include "platform/win32/registry_key.h"

#include <string>
#include <string_view>
#include <vector>

namespace nivlor {

// "REG_SZ" and the other type names reg.exe shows.
std::string RegTypeName(DWORD dwType);
// The types a value may be added with; false for any other name.
bool RegTypeFromName(std::string_view svName, DWORD& dwType);

// The data as reg.exe query shows it: strings as text, REG_MULTI_SZ joined
// with "\0", REG_DWORD as 0x hex, everything else as upper-case hex digits.
std::string FormatQueryData(DWORD dwType, const std::vector<BYTE>& abData);

// The bytes of an add's /d text for the type; false with a reason when the
// text does not fit the type.
bool EncodeAddData(DWORD dwType, const std::string& strData, bool bGiven, std::vector<BYTE>& abData,
                   std::string& strError);

} // namespace nivlor
