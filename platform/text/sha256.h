// The SHA-256 digest (FIPS 180-4), shown for a watched start-up file that
// names no program to start.
#pragma once

#include <string>
#include <string_view>

namespace nivlor {

// The digest of the bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view svBytes);

} // namespace nivlor
