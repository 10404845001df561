// The first bytes of a small file, read without waiting: a FIFO or a device
// planted under the name gives nothing rather than holding the reader.
#pragma once

#include <cstddef>
#include <string>

namespace nivlor {

// Up to nMax bytes from one read of strPath, which is not followed when it
// is a symbolic link. False when it cannot be opened or gives no bytes.
bool ReadFileStart(const std::string& strPath, std::size_t nMax, std::string& strText);

} // namespace nivlor
