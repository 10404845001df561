// The lines of a whole start-up file (crontab, ld.so.preload, rc.local,
// .bashrc, .profile, /etc/environment) as the items the monitor watches:
// every line that is neither blank nor a comment, known by its content, so a
// line inserted anywhere is one new item and the lines after it stay as they
// were.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivlor {

struct WatchedLine {
    // The line's text, and for the second and later lines of the same text
    // " #" and its number among them: "PATH=/bin #2".
    std::string m_strName;
    std::string m_strText;       // the line without its line end ("\n", "\r\n")
    std::size_t m_nLineStart = 0;
    std::size_t m_nNextLine = 0; // after the line end
};

// The item lines in file order. Blank lines (blanks alone) and comment lines
// (a "#" after any blanks) are passed over.
std::vector<WatchedLine> ReadWatchedLines(std::string_view svFile);

// The item line of that name, if the file holds it.
std::optional<WatchedLine> FindWatchedLine(std::string_view svFile, const std::string& strName);

// The file without the line and its line end; every other byte is kept.
std::string WithoutWatchedLine(std::string_view svFile, const WatchedLine& line);

} // namespace nivlor
