// Reads a file whole, to its end: the files of /proc report no size, so the
// read goes on until the end. Opening waits as any reader does, unless the
// read takes regular files only; the first bytes of a file without waiting
// are file_start's.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace nivlor {

// Past this many bytes a read fails, so a strange file cannot take all memory.
inline constexpr std::size_t kWholeFileBound = std::size_t{64} << 20;
// The bound of the Windows text configuration files that are watched and
// edited (win.ini, system.ini, wininit.ini): a real one holds a few
// kilobytes.
inline constexpr std::size_t kConfigurationFileBound = std::size_t{1} << 20;
// For callers that have always read any length.
inline constexpr std::size_t kNoByteBound = std::numeric_limits<std::size_t>::max();

// Which files a read takes.
enum class WholeFileKinds {
    // Whatever opens: a FIFO holds the open until a writer comes, a device
    // gives what it gives.
    kAny,
    // Regular files alone, links followed. Anything else in the file's place
    // is looked at (stat, then fstat once opened, so a file swapped in
    // between is caught) and neither waited on nor read.
    kRegularOnly,
};

struct WholeFile {
    // All of the file; after a failure the bytes read before it, up to the
    // bound for a longer file.
    std::string m_strBytes;
    // False when the file could not be opened, or with kRegularOnly was not
    // a regular file; true with a failure that came later, while reading.
    bool m_bOpened = false;
    // 0 when read to its end, else the errno of the failure: EFBIG for a
    // file longer than the bound; EISDIR for a folder and EINVAL for any
    // other file that is not regular, with kRegularOnly.
    int m_nErrno = 0;
    // With kRegularOnly, the type bits (S_IFMT) of a file that is there but
    // not regular; 0 otherwise.
    unsigned m_nOtherType = 0;

    bool Succeeded() const { return m_nErrno == 0; }
};

WholeFile ReadWholeFile(const std::string& strPath, std::size_t cbBound = kWholeFileBound,
                        WholeFileKinds kinds = WholeFileKinds::kAny);

// What a file of the type bits is, for a message: "a FIFO", "a character
// device", "a block device", "a folder", "a socket"; "not a regular file"
// for any other.
const char* FileTypeText(unsigned nType);

} // namespace nivlor
