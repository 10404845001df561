/*
 * Makes a single read into the caller's string, then trims the string to the bytes that came.
 */
#include "platform/files/file_start.h"

#include "platform/files/file_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace nivlor {

bool ReadFileStart(const std::string& strPath, std::size_t nMax, std::string& strText) {
    CFileDescriptor file(open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    // A failed open returns before strText is touched, so the caller's old text stays in it.
    if (!file.IsOpen())
        return false;
    strText.resize(nMax);
    ssize_t nRead;
    do
        nRead = read(file.Get(), strText.data(), nMax);
    while (nRead < 0 && errno == EINTR);
    strText.resize(nRead > 0 ? static_cast<std::size_t>(nRead) : 0);
    return nRead > 0;
}

} // namespace nivlor
