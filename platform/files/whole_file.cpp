#include "platform/files/whole_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace nivlor {

bool ReadWholeFile(const std::string& strPath, std::string& strText, int& nErrno,
                   std::size_t cbLimit) {
    strText.clear();
    int nFile = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFile < 0) {
        nErrno = errno;
        return false;
    }
    char abChunk[16384];
    bool bRead = true;
    for (;;) {
        ssize_t cbRead = read(nFile, abChunk, sizeof abChunk);
        if (cbRead < 0 && errno == EINTR)
            continue;
        if (cbRead < 0) {
            nErrno = errno;
            bRead = false;
            break;
        }
        if (cbRead == 0)
            break;
        if (strText.size() + static_cast<std::size_t>(cbRead) > cbLimit) {
            nErrno = EFBIG;
            bRead = false;
            break;
        }
        strText.append(abChunk, static_cast<std::size_t>(cbRead));
    }
    close(nFile);
    if (!bRead)
        strText.clear();
    return bRead;
}

} // namespace nivlor
