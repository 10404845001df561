// What the program needs of a Windows program file (a PE image): the Windows
// version it expects to run on, and the string values of its version
// resource. Of the resource's string tables, the one that the first entry of
// the translation table names (language and code page) is read, or
// "040904E4" (U.S. English, Windows Latin 1) when there is no translation.
#pragma once

#include "platform/win32/win32_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nivlor {

struct PeImageInfo {
    // MajorSubsystemVersion in the high word, the minor in the low one.
    DWORD m_dwSubsystemVersion = 0;
    bool m_bHasVersionResource = false;
    // Name and value, in the table's order, as UTF-8.
    std::vector<std::pair<std::string, std::string>> m_aStrings;

    // The value of a string, or empty.
    std::string GetString(const std::string& strName) const;
};

// Copies cbCount bytes from nOffset of the image into pbBuffer; false when
// the image is shorter.
using PeByteReader =
    std::function<bool(std::uint64_t nOffset, std::size_t cbCount, BYTE* pbBuffer)>;

// False when the bytes are not a PE image. An image without a version
// resource, or with one that cannot be read, is still an image.
bool ParsePeImage(const PeByteReader& fnRead, PeImageInfo& info);
// The same for a file, read where the headers point rather than whole.
bool ReadPeImage(const std::string& strPath, PeImageInfo& info);

} // namespace nivlor
