// Blanks (spaces and tabs) around words in lines of text.
#pragma once

#include <string_view>

namespace nivlor {

constexpr bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

constexpr std::string_view TrimBlanks(std::string_view svText) {
    while (!svText.empty() && IsBlank(svText.front()))
        svText.remove_prefix(1);
    while (!svText.empty() && IsBlank(svText.back()))
        svText.remove_suffix(1);
    return svText;
}

} // namespace nivlor
