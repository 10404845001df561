#include "platform/text/shown_text.h"

#include "platform/text/control_characters.h"

namespace nivlor {

namespace {

constexpr bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A UTF-8 character is at most four bytes, so at most three are given back.
constexpr std::size_t kMaxContinuationBytes = 3;

} // namespace

std::size_t ShownTextCut(std::string_view svText, std::size_t nMaxBytes) {
    if (svText.size() <= nMaxBytes)
        return svText.size();
    std::size_t nCut = nMaxBytes;
    for (std::size_t n = 0;
         n < kMaxContinuationBytes && nCut > 0 && IsUtf8Continuation(svText[nCut]); ++n)
        --nCut;
    return IsUtf8Continuation(svText[nCut]) ? nMaxBytes : nCut; // else not UTF-8 after all
}

std::string ShownText(std::string_view svText, std::size_t nMaxBytes) {
    if (svText.size() <= nMaxBytes)
        return EscapeControlCharacters(svText);
    return EscapeControlCharacters(svText.substr(0, ShownTextCut(svText, nMaxBytes))) + "... (" +
           std::to_string(svText.size()) + " bytes)";
}

} // namespace nivlor
