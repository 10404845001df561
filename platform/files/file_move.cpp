#include "platform/files/file_move.h"

#include "platform/files/file_descriptor.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;
// A copy interrupted by signals this often in a row gives up.
constexpr int kMaxInterruptions = 1000;

int CopyContents(int fdFrom, int fdTo) {
    char achBlock[kCopyBlock];
    for (int cInterrupted = 0;;) {
        const ssize_t nRead = read(fdFrom, achBlock, sizeof achBlock);
        if (nRead < 0 && errno == EINTR && ++cInterrupted < kMaxInterruptions)
            continue;
        if (nRead < 0)
            return errno;
        if (nRead == 0)
            return 0;
        cInterrupted = 0;
        for (ssize_t nDone = 0; nDone < nRead;) {
            const ssize_t nWritten = write(fdTo, achBlock + nDone, nRead - nDone);
            if (nWritten < 0 && errno == EINTR && ++cInterrupted < kMaxInterruptions)
                continue;
            if (nWritten <= 0)
                return nWritten < 0 ? errno : EIO;
            nDone += nWritten;
        }
    }
}

// The copy is made under the new name with O_EXCL, so it too never replaces anything.
int CopyThenRemove(const std::string& strFrom, const std::string& strTo) {
    CFileDescriptor from(open(strFrom.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (from.Get() < 0 || fstat(from.Get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EXDEV;
    int nResult = 0;
    {
        CFileDescriptor to(
            open(strTo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
        if (to.Get() < 0)
            return errno;
        nResult = CopyContents(from.Get(), to.Get());
        if (nResult == 0 && fsync(to.Get()) != 0)
            nResult = errno;
    }
    if (nResult == 0 && unlink(strFrom.c_str()) != 0)
        nResult = errno;
    if (nResult != 0)
        unlink(strTo.c_str());
    return nResult;
}

} // namespace

int MoveFileWithoutReplacing(const std::string& strFrom, const std::string& strTo) {
    if (renameat2(AT_FDCWD, strFrom.c_str(), AT_FDCWD, strTo.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // A file system that cannot rename without replacing: a second name for
    // the file, which link() refuses to give where one exists, then the old
    // name goes.
    if (errno == EINVAL) {
        if (link(strFrom.c_str(), strTo.c_str()) != 0)
            return errno == EXDEV ? CopyThenRemove(strFrom, strTo) : errno;
        if (unlink(strFrom.c_str()) != 0) {
            const int nErrno = errno;
            unlink(strTo.c_str());
            return nErrno;
        }
        return 0;
    }
    return errno == EXDEV ? CopyThenRemove(strFrom, strTo) : errno;
}

} // namespace nivlor
