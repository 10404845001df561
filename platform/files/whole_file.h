// Reads a file whole, as the /proc files and the package database need: the
// files of /proc report no size, so the read goes on until the end.
#pragma once

#include <cstddef>
#include <string>

namespace nivlor {

// True with the file's bytes in strText; false with the errno of the failure.
// A file longer than cbLimit fails with EFBIG, so a strange file cannot
// take all memory.
bool ReadWholeFile(const std::string& strPath, std::string& strText, int& nErrno,
                   std::size_t cbLimit = std::size_t{64} << 20);

} // namespace nivlor
