#include "platform/files/whole_file.h"

#include "platform/files/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nivlor {

namespace {

// False, with the file's type in file, when st is not a regular file's.
bool IsRegular(const struct stat& st, WholeFile& file) {
    if (S_ISREG(st.st_mode))
        return true;
    file.m_nOtherType = static_cast<unsigned>(st.st_mode & S_IFMT);
    file.m_nErrno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
}

// A regular file, opened without waiting; closed and not opened for anything else.
CFileDescriptor OpenRegular(const std::string& strPath, WholeFile& file) {
    struct stat st {};
    // Looked at before it is opened, so that no device is opened in the first place.
    if (stat(strPath.c_str(), &st) != 0) {
        file.m_nErrno = errno;
        return CFileDescriptor();
    }
    if (!IsRegular(st, file))
        return CFileDescriptor();
    CFileDescriptor descriptor(open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor.IsOpen()) {
        file.m_nErrno = errno;
        return descriptor;
    }
    if (fstat(descriptor.Get(), &st) != 0) {
        file.m_nErrno = errno;
        return CFileDescriptor();
    }
    if (!IsRegular(st, file))
        return CFileDescriptor();
    return descriptor;
}

} // namespace

WholeFile ReadWholeFile(const std::string& strPath, std::size_t cbBound, WholeFileKinds kinds) {
    WholeFile file;
    CFileDescriptor descriptor;
    if (kinds == WholeFileKinds::kRegularOnly) {
        descriptor = OpenRegular(strPath, file);
        if (!descriptor.IsOpen())
            return file;
    } else {
        descriptor.Reset(open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (!descriptor.IsOpen()) {
            file.m_nErrno = errno;
            return file;
        }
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
        const std::size_t cbRoom = cbBound - file.m_strBytes.size();
        if (static_cast<std::size_t>(cbRead) > cbRoom) {
            file.m_strBytes.append(abChunk, cbRoom);
            file.m_nErrno = EFBIG;
            break;
        }
        file.m_strBytes.append(abChunk, static_cast<std::size_t>(cbRead));
    }
    return file;
}

const char* FileTypeText(unsigned nType) {
    switch (nType) {
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFDIR:
        return "a folder";
    case S_IFSOCK:
        return "a socket";
    }
    return "not a regular file";
}

} // namespace nivlor
