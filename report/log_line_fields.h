// What the log window's copy commands take from a report line: a line is
// classed by the label it holds, and a field is the value after the label,
// the address before the parentheses or the host name inside them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nivlor {

// The class of a line: 1 holds "Time", 3 "Source IP", 5 "Ports", searched
// in that order anywhere in the line, case-sensitively; 0 holds none.
int ClassifyLine(std::string_view line);

enum class LogLineField {
    Value = 0,   // after the first ": " to the end
    Address = 1, // after the first ": " up to the first blank or "("
    HostName = 2 // inside the first "(" ... ")"
};

// The field of the line; empty when its delimiters are missing or hold nothing.
std::string ExtractField(std::string_view line, LogLineField nField);

// Copy takes at most this many of the selected lines.
inline constexpr std::size_t kMaxCopiedLines = 500;

// The lines, each followed by CR LF, at most nMaxLines of them from the first.
std::string JoinLogLines(const std::vector<std::string>& aLines, std::size_t nMaxLines);

} // namespace nivlor
