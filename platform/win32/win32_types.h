// Integer types of the Win32 interfaces that the rest of the program is
// written against; their error numbers are win32_errors.h's.
#pragma once

#include <cstdint>

namespace nivlor {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BYTE = std::uint8_t;

} // namespace nivlor
