// UTF-16 text, as .reg files of version 5 and PE version resources keep it,
// to the UTF-8 this program works in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nivlor {

// Surrogate pairs are combined; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view svText);

// The same for cb bytes of UTF-16LE code units (an odd last byte is left out).
std::string Utf16LeToUtf8(const std::uint8_t* pb, std::size_t cb);

} // namespace nivlor
