#include "platform/files/instance_lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr std::chrono::milliseconds kConnectRetryInterval{50};

} // namespace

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

std::string InstanceChannelPath(const std::string& strRegistryPath) {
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
    const char* pszRuntime = std::getenv("XDG_RUNTIME_DIR");
    std::string strFolder = pszRuntime && *pszRuntime ? pszRuntime : "/tmp";
    return strFolder + "/" + szName;
}

bool AskToComeForward(const std::string& strChannelPath, int nTimeoutMs) {
    sockaddr_un address{};
    if (strChannelPath.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, strChannelPath.c_str(), strChannelPath.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    // The running program may have taken the lock and not be listening yet.
    while (true) {
        int nSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (nSocket < 0)
            return false;
        if (connect(nSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const std::size_t nLength = std::strlen(kComeForwardRequest);
            bool bSent = send(nSocket, kComeForwardRequest, nLength, MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(nLength);
            // The running program hangs up once it has read the request.
            pollfd hangUp{nSocket, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            bSent =
                bSent && poll(&hangUp, 1, static_cast<int>(std::max<long>(left.count(), 0))) > 0;
            close(nSocket);
            return bSent;
        }
        close(nSocket);
        if (std::chrono::steady_clock::now() + kConnectRetryInterval >= deadline)
            return false;
        std::this_thread::sleep_for(kConnectRetryInterval);
    }
}

} // namespace nivlor
