// Control characters (C0 and DEL): what may not pass unescaped into a
// protocol line, a line of a file or a log field, where a line break would
// start a line of its own.
#pragma once

#include <algorithm>
#include <string_view>

namespace nivlor {

constexpr bool IsControlCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

constexpr bool HoldsControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), IsControlCharacter);
}

} // namespace nivlor
