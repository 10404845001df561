// The start-up lines of one section of a Windows text configuration file
// (win.ini, system.ini): which lines of the section begin with the watched
// keys, and the edits that take one such line out again or put its old value
// back with every other byte of the file kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivlor {

// One line of the section that begins with a watched key.
struct IniSectionLine {
    std::string m_strName;  // the key, " #" and its running number from 1, "run #2"
    std::string m_strValue; // the rest of the line without its leading "=" and blanks
    std::size_t m_nLineStart = 0;
    std::size_t m_nValueStart = 0;
    std::size_t m_nValueEnd = 0; // before the line end ("\n" or "\r\n")
    std::size_t m_nNextLine = 0; // after the line end
};

// The keys of a watch-list parameter: each is followed by ";", the text after
// the last ";" is ignored, and an empty key (";;") would match every line, so
// it is passed over.
std::vector<std::string> SplitLineKeys(std::string_view svParam);

// The lines of the section opened by the first line equal to svHeader, for
// each key in order and within a key in file order. The section ends at the
// next section header ("[" after any blanks) or the end of the file; blank
// lines inside it are passed over, as Windows does. A line's "\r" before its
// "\n" is not part of it. Nothing when the header is missing.
// A line starts with a key when its first bytes equal the key (case-sensitive),
// so "abcd=3" is a line of the key "abc" with the value "d=3".
std::optional<std::vector<IniSectionLine>> ReadIniSection(std::string_view svFile,
                                                          std::string_view svHeader,
                                                          const std::vector<std::string>& astrKeys);

// The line named strName in the section, if the file holds it.
std::optional<IniSectionLine> FindIniSectionLine(std::string_view svFile, std::string_view svHeader,
                                                 const std::vector<std::string>& astrKeys,
                                                 const std::string& strName);

// The file without the line, its line end included.
std::string WithoutLine(std::string_view svFile, const IniSectionLine& line);
// The file with the line's value replaced by svValue; the key, the "=" and
// the blanks before the value and the line end stay.
std::string WithValue(std::string_view svFile, const IniSectionLine& line,
                      std::string_view svValue);

} // namespace nivlor
