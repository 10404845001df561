// The value of one hexadecimal digit, as the parsers of typed and stored
// hex text need it.
#pragma once

namespace nivlor {

// 0 to 15, or -1 when the character is no hex digit (either case).
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace nivlor
