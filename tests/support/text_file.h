// Files read back whole, as text or as lines, for tests of what a program
// wrote. A missing file reads as empty.
#pragma once

#include "platform/files/whole_file.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace nivlor::test {

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    return nivlor::ReadWholeFile(path.string(), kNoByteBound).m_strBytes;
}

// Without their line ends; a last line without one counts too.
inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

} // namespace nivlor::test
