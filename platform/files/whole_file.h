// Reads a file whole, to its end: the files of /proc report no size, so the
// read goes on until the end. Opening waits as any reader does; the first
// bytes of a file without waiting are file_start's.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace nivlor {

// Past this many bytes a read fails, so a strange file cannot take all memory.
inline constexpr std::size_t kWholeFileBound = std::size_t{64} << 20;
// For callers that have always read any length.
inline constexpr std::size_t kNoByteBound = std::numeric_limits<std::size_t>::max();

struct WholeFile {
    // All of the file; after a failure the bytes read before it.
    std::string m_strBytes;
    // False when the file could not be opened; true with a failure that
    // came later, while reading.
    bool m_bOpened = false;
    // 0 when read to its end, else the errno of the failure: EFBIG for a
    // file longer than the bound.
    int m_nErrno = 0;

    bool Succeeded() const { return m_nErrno == 0; }
};

WholeFile ReadWholeFile(const std::string& strPath, std::size_t cbBound = kWholeFileBound);

} // namespace nivlor
