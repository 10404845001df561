// Integers stored least significant byte first, as the formats this program
// reads keep them: PE images, signature files, the capture device requests,
// REG_DWORD data and UTF-16LE text.
#pragma once

#include <cstdint>

namespace nivlor {

constexpr std::uint16_t ReadLittleEndian16(const std::uint8_t* pb) {
    return static_cast<std::uint16_t>(pb[0] | pb[1] << 8);
}

constexpr std::uint32_t ReadLittleEndian32(const std::uint8_t* pb) {
    return std::uint32_t{pb[0]} | std::uint32_t{pb[1]} << 8 | std::uint32_t{pb[2]} << 16 |
           std::uint32_t{pb[3]} << 24;
}

} // namespace nivlor
