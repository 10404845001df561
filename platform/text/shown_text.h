// Outside text as the user is shown it in a question or a message: its
// control characters spelled out, and a long one cut short with its length
// said, so that a value of megabytes neither floods a terminal nor fills a
// message box. What is kept or written back is the whole text, never this.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nivlor {

inline constexpr std::size_t kShownTextBytes = 200;

// The first nMaxBytes bytes (fewer rather than half a UTF-8 character),
// control characters as "\x1B", and for a longer text "... (N bytes)" with
// the whole text's length.
std::string ShownText(std::string_view svText, std::size_t nMaxBytes = kShownTextBytes);

// Where a text longer than nMaxBytes is cut: nMaxBytes, or up to three bytes
// before it so as not to split a UTF-8 character.
std::size_t ShownTextCut(std::string_view svText, std::size_t nMaxBytes);

} // namespace nivlor
