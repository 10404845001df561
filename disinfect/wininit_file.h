// The "[rename]" section of "wininit.ini", which Windows carries out once at
// its next start: a line "nul=FILE" deletes FILE. The file is edited as
// bytes, so that everything but the added line stays exactly as it was.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nivlor {

// Text to insert into a wininit.ini, and the byte position to insert it at.
struct WininitInsertion {
    std::size_t m_nAt = 0;
    std::string m_strText;
};

// Where svLine goes in svFile: after the last line that is not blank of the
// first "[rename]" section (names compared ignoring case and blanks around
// them), or, with no such section, in a new one at the end. The line ends are
// the file's own ("\r\n" or "\n"; "\r\n" in a file that has none yet).
WininitInsertion PlanRenameLine(std::string_view svFile, std::string_view svLine);

// svFile with the insertion made.
std::string WithInsertion(std::string_view svFile, const WininitInsertion& insertion);

} // namespace nivlor
