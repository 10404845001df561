#include "platform/files/whole_file.h"

#include "platform/files/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nivlor {

WholeFile ReadWholeFile(const std::string& strPath, std::size_t cbBound) {
    WholeFile file;
    CFileDescriptor descriptor(open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.IsOpen()) {
        file.m_nErrno = errno;
        return file;
    }
    file.m_bOpened = true;
    // A file that says its size is read into room of that size at once;
    // the loop below still reads to the end, whatever the size said.
    struct stat status {};
    if (fstat(descriptor.Get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        file.m_strBytes.reserve(std::min(static_cast<std::size_t>(status.st_size), cbBound));
    char abChunk[16384];
    for (;;) {
        const ssize_t cbRead = read(descriptor.Get(), abChunk, sizeof abChunk);
        if (cbRead < 0 && errno == EINTR)
            continue;
        if (cbRead < 0) {
            file.m_nErrno = errno;
            break;
        }
        if (cbRead == 0)
            break;
        if (static_cast<std::size_t>(cbRead) > cbBound - file.m_strBytes.size()) {
            file.m_nErrno = EFBIG;
            break;
        }
        file.m_strBytes.append(abChunk, static_cast<std::size_t>(cbRead));
    }
    return file;
}

} // namespace nivlor
