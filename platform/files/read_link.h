// The text of a symbolic link, however long: /proc's magic links can run to
// a page, longer than any buffer a caller would guess.
#pragma once

#include <optional>
#include <string>

namespace nivlor {

// The whole target of the link strLink, not followed further. Empty, with
// errno saying why, when strLink is no link or cannot be read; a target of
// more than 1 MiB fails with ENAMETOOLONG.
std::optional<std::string> ReadLink(const std::string& strLink);

} // namespace nivlor
