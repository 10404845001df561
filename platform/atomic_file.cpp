#include "platform/atomic_file.h"

#include <cerrno>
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

// A descriptor closed when it goes, unless closed before by Close().
class CDescriptor {
public:
    explicit CDescriptor(int fd) : m_fd(fd) {}
    ~CDescriptor() {
        if (m_fd >= 0)
            close(m_fd);
    }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;

    int Get() const { return m_fd; }
    // 0, or the errno of a failed close, which can be the first report of a
    // failed write.
    int Close() {
        const int nResult = close(m_fd);
        m_fd = -1;
        return nResult == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

FileWriteResult Failure(const char* pszStep, const std::string& strPath, int nErrno) {
    return {nErrno, std::string(pszStep) + " " + strPath + ": " + std::strerror(nErrno)};
}

std::string FolderOf(const std::string& strPath) {
    const size_t nSlash = strPath.rfind('/');
    if (nSlash == std::string::npos)
        return ".";
    return nSlash == 0 ? "/" : strPath.substr(0, nSlash);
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

// Gives the temporary file its mode and the data, flushes and closes it.
FileWriteResult FillTemporary(int fd, mode_t mode, std::string_view svData,
                              const std::string& strPath) {
    CDescriptor file(fd);
    if (fchmod(fd, mode) != 0)
        return Failure("cannot set the permissions of", strPath, errno);
    if (const int nErrno = WriteAll(fd, svData))
        return Failure("cannot write", strPath, nErrno);
    if (fsync(fd) != 0)
        return Failure("cannot flush", strPath, errno);
    if (const int nErrno = file.Close())
        return Failure("cannot close", strPath, nErrno);
    return {};
}

} // namespace

FileWriteResult WriteFileAtomically(const std::string& strPath, std::string_view svData,
                                    ExistingFile existing) {
    // The folder is opened first so that a missing one fails before anything is made.
    CDescriptor folder(open(FolderOf(strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return Failure("cannot open the folder of", strPath, errno);

    mode_t mode = kNewFileMode;
    struct stat st;
    if (stat(strPath.c_str(), &st) == 0) {
        if (existing == ExistingFile::Keep)
            return Failure("cannot write over", strPath, EEXIST);
        // The set-id bits are not carried over to new contents.
        mode = st.st_mode & 0777;
    }

    std::string strTemp = strPath + ".tmp-XXXXXX";
    const int fd = mkostemp(strTemp.data(), O_CLOEXEC);
    if (fd < 0)
        return Failure("cannot make a temporary file beside", strPath, errno);
    FileWriteResult result = FillTemporary(fd, mode, svData, strPath);
    if (result.Succeeded() && existing == ExistingFile::Replace &&
        rename(strTemp.c_str(), strPath.c_str()) != 0)
        result = Failure("cannot rename the temporary file over", strPath, errno);
    // link() refuses a file that appeared since the look above.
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

} // namespace nivlor
