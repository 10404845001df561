// Control characters (C0 and DEL): what may not pass unescaped into a
// protocol line, a line of a file or a log field, where a line break would
// start a line of its own, nor onto a terminal, where an escape sequence
// would move the cursor or rewrite what is shown.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace nivlor {

constexpr bool IsControlCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

constexpr bool HoldsControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), IsControlCharacter);
}

// The text with each control character but those of svKept spelled "\x1B";
// every other byte as it is.
inline std::string EscapeControlCharacters(std::string_view text, std::string_view svKept = {}) {
    std::string strEscaped;
    strEscaped.reserve(text.size());
    for (char c : text) {
        if (IsControlCharacter(c) && svKept.find(c) == std::string_view::npos) {
            char szHex[8];
            std::snprintf(szHex, sizeof szHex, "\\x%02X", static_cast<unsigned char>(c));
            strEscaped += szHex;
        } else {
            strEscaped += c;
        }
    }
    return strEscaped;
}

} // namespace nivlor
