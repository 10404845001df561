#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <system_error>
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

std::string InstanceChannelName(const std::string& strRegistryPath) {
    std::error_code error;
    std::string strCanonical = std::filesystem::weakly_canonical(strRegistryPath, error).string();
    if (error)
        strCanonical = strRegistryPath;
    // The user is part of the name: channels live in a shared folder.
    strCanonical += '\n' + std::to_string(getuid());
    // FNV-1a: stable across builds, unlike std::hash.
    std::uint64_t qwHash = 14695981039346656037ull;
    for (unsigned char ch : strCanonical) {
        qwHash ^= ch;
        qwHash *= 1099511628211ull;
    }
    char szName[32];
    std::snprintf(szName, sizeof szName, "nivlor-%016llx", static_cast<unsigned long long>(qwHash));
    return szName;
}

} // namespace nivlor
