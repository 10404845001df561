#include "platform/files/instance_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace nivlor {

CInstanceLock::~CInstanceLock() {
    if (m_nFile >= 0)
        close(m_nFile);
}

bool CInstanceLock::Acquire(const std::string& strRegistryPath) {
    if (m_nFile >= 0)
        return true;
    // Close-on-exec: a program the desktop starts (the editor, the browser)
    // must not keep the lock after Nivlor has ended.
    int nFile = open(InstanceLockPath(strRegistryPath).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (nFile < 0)
        return true;
    int nResult;
    do
        nResult = flock(nFile, LOCK_EX | LOCK_NB);
    while (nResult != 0 && errno == EINTR);
    if (nResult != 0) {
        bool bHeldByAnother = errno == EWOULDBLOCK;
        close(nFile);
        return !bHeldByAnother;
    }
    m_nFile = nFile;
    return true;
}

std::string InstanceLockPath(const std::string& strRegistryPath) {
    return strRegistryPath + ".lock";
}

} // namespace nivlor
