#include "platform/files/atomic_file.h"

#include "platform/files/file_descriptor.h"
#include "platform/files/read_link.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nivlor {
namespace {

constexpr mode_t kNewFileMode = 0644;
// A write interrupted by signals this often in a row gives up.
constexpr int kMaxInterruptions = 1000;
// Links followed from one name before giving up, as the kernel's own limit.
constexpr int kMaxLinks = 40;

FileWriteResult Failure(const char* pszStep, const std::string& strPath, int nErrno) {
    return {nErrno, std::string(pszStep) + " " + strPath + ": " + std::strerror(nErrno)};
}

std::string FolderOf(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos)
        return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int WriteAll(int fd, std::string_view svData) {
    for (int cInterrupted = 0; !svData.empty();) {
        const ssize_t nWritten = write(fd, svData.data(), svData.size());
        if (nWritten < 0 && errno == EINTR && ++cInterrupted < kMaxInterruptions)
            continue;
        if (nWritten < 0)
            return errno;
        if (nWritten == 0)
            return EIO;
        svData.remove_prefix(static_cast<size_t>(nWritten));
        cInterrupted = 0;
    }
    return 0;
}

// Reads the chain of symbolic links that starts at strPath, each link's text
// taken from the folder the link is in, as the kernel takes it. strTarget
// comes back as the first name that is no link: the file to replace, or the
// name a dangling link gives the new file. Returns 0 or an errno.
int FollowLinks(const std::string& strPath, std::string& strTarget) {
    strTarget = strPath;
    for (int cLinks = 0; cLinks <= kMaxLinks; ++cLinks) {
        struct stat st;
        if (lstat(strTarget.c_str(), &st) != 0)
            return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode))
            return 0;
        const std::optional<std::string> strLink = ReadLink(strTarget);
        if (!strLink)
            return errno;
        if (strLink->empty() || strLink->size() >= PATH_MAX)
            return strLink->empty() ? ENOENT : ENAMETOOLONG;
        strTarget = strLink->front() == '/' ? *strLink : FolderOf(strTarget) + "/" + *strLink;
    }
    return ELOOP;
}

// Gives the temporary file the mode, owner and data, flushes and closes it.
FileWriteResult FillTemporary(int fd, const struct stat* pOld, std::string_view svData,
                              const std::string& strPath) {
    CFileDescriptor file(fd);
    // Before the mode, which a change of owner would clear the set-id bits of.
    // An ordinary user cannot give a file away: the new file is then this
    // user's, as after any editor's save.
    if (pOld && (pOld->st_uid != geteuid() || pOld->st_gid != getegid()) &&
        fchown(fd, pOld->st_uid, pOld->st_gid) != 0 && errno != EPERM)
        return Failure("cannot set the owner of", strPath, errno);
    // The set-id bits are not carried over to new contents.
    if (fchmod(fd, pOld ? pOld->st_mode & 0777 : kNewFileMode) != 0)
        return Failure("cannot set the permissions of", strPath, errno);
    if (const int nErrno = WriteAll(fd, svData))
        return Failure("cannot write", strPath, nErrno);
    if (fsync(fd) != 0)
        return Failure("cannot flush", strPath, errno);
    if (const int nErrno = file.Close())
        return Failure("cannot close", strPath, nErrno);
    return {};
}

// The temporary file beside strPath, renamed over it or, to keep an existing
// file, linked to the name. pOld is the file being replaced, if any.
FileWriteResult ReplaceFile(const std::string& strPath, std::string_view svData,
                            ExistingFile existing, const struct stat* pOld) {
    // The folder is opened first so that a missing one fails before anything is made.
    CFileDescriptor folder(open(FolderOf(strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return Failure("cannot open the folder of", strPath, errno);
    struct stat st;
    if (existing == ExistingFile::Keep && lstat(strPath.c_str(), &st) == 0)
        return Failure("cannot write over", strPath, EEXIST);

    std::string strTemp = strPath + ".tmp-XXXXXX";
    const int fd = mkostemp(strTemp.data(), O_CLOEXEC);
    if (fd < 0)
        return Failure("cannot make a temporary file beside", strPath, errno);
    FileWriteResult result = FillTemporary(fd, pOld, svData, strPath);
    if (result.Succeeded() && existing == ExistingFile::Replace &&
        rename(strTemp.c_str(), strPath.c_str()) != 0)
        result = Failure("cannot rename the temporary file over", strPath, errno);
    // link() refuses a name that appeared since the look above.
    if (result.Succeeded() && existing == ExistingFile::Keep &&
        link(strTemp.c_str(), strPath.c_str()) != 0)
        result = Failure("cannot write over", strPath, errno);
    // Renamed, the temporary is gone; linked, the file has its own name too.
    if (!result.Succeeded() || existing == ExistingFile::Keep)
        unlink(strTemp.c_str());
    if (!result.Succeeded())
        return result;

    // Some file systems cannot flush a folder and say so with EINVAL; the
    // rename is then as lasting as they make it.
    if (fsync(folder.Get()) != 0 && errno != EINVAL)
        return Failure("written, but cannot flush the folder of", strPath, errno);
    return {};
}

// Writes into the device or pipe that strPath names, which stat() gave as seen.
FileWriteResult WriteIntoDevice(const std::string& strPath, std::string_view svData,
                                const struct stat& seen) {
    CFileDescriptor device(open(strPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (device.Get() < 0)
        return Failure("cannot open", strPath, errno);
    // Written without truncating, a file put in its place meanwhile would
    // keep its old tail.
    struct stat st;
    if (fstat(device.Get(), &st) != 0 || !SameFile(st, seen))
        return Failure("cannot write, as another file took its place,", strPath, EAGAIN);
    if (const int nErrno = WriteAll(device.Get(), svData))
        return Failure("cannot write", strPath, nErrno);
    // Character devices and pipes have nothing to flush and say so with EINVAL.
    if (fsync(device.Get()) != 0 && errno != EINVAL)
        return Failure("cannot flush", strPath, errno);
    if (const int nErrno = device.Close())
        return Failure("cannot close", strPath, nErrno);
    return {};
}

} // namespace

FileWriteResult WriteFileAtomically(const std::string& strPath, std::string_view svData,
                                    ExistingFile existing) {
    if (existing == ExistingFile::Keep)
        return ReplaceFile(strPath, svData, existing, nullptr);

    // stat() follows the links as every other opener of the name would.
    struct stat seen;
    const bool bExists = stat(strPath.c_str(), &seen) == 0;
    if (!bExists && errno != ENOENT)
        return Failure("cannot look up", strPath, errno);
    if (bExists && S_ISDIR(seen.st_mode))
        return Failure("cannot write over the folder", strPath, EISDIR);
    if (bExists && !S_ISREG(seen.st_mode))
        return WriteIntoDevice(strPath, svData, seen);

    std::string strTarget;
    if (const int nErrno = FollowLinks(strPath, strTarget))
        return Failure("cannot follow the links of", strPath, nErrno);
    // The name found must be the file stat() reached: a /proc link to a
    // deleted file, or a link changed meanwhile, gives another.
    struct stat target;
    const bool bTargetExists = lstat(strTarget.c_str(), &target) == 0;
    if (bTargetExists != bExists || (bExists && !SameFile(target, seen)))
        return Failure("cannot find the name of the file behind", strPath, ENOENT);
    return ReplaceFile(strTarget, svData, existing, bExists ? &seen : nullptr);
}

} // namespace nivlor
