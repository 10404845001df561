// The widths the user gave a list's columns, kept for the next start in the
// main window's size section "21e" under the list's own key, as decimal
// pixel widths separated by commas ("170,300"). The last column of a list
// stretches to fill it and is not kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nivlor {

// The narrowest and the widest column width taken from the profile.
inline constexpr int kMinColumnWidth = 8;
inline constexpr int kMaxColumnWidth = 4000;

// The stored text read for nColumns columns: each entry a width within the
// bounds above, or nothing where the text has no usable width (an empty,
// malformed or out-of-bounds entry, or fewer entries than columns); entries
// beyond nColumns are ignored.
std::vector<std::optional<int>> ParseColumnWidths(const std::string& strText,
                                                  std::size_t nColumns);
std::string FormatColumnWidths(const std::vector<int>& anWidths);

// Section "21e", key pszKey.
std::vector<std::optional<int>> ReadColumnWidths(const char* pszKey, std::size_t nColumns);
void WriteColumnWidths(const char* pszKey, const std::vector<int>& anWidths);

} // namespace nivlor
