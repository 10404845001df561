#include "platform/files/instance_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr std::chrono::milliseconds kConnectRetryInterval{50};

// Connections taken in one Serve: a flood of them waits for the next call
// instead of holding the user-interface thread.
constexpr std::size_t kMaxAcceptsPerServe = 2 * CInstanceChannel::kMaxChannelConnections;

// The address of a socket file; false when the path does not fit.
bool MakeAddress(const std::string& strPath, sockaddr_un& address) {
    address = sockaddr_un{};
    if (strPath.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, strPath.c_str(), strPath.size() + 1);
    return true;
}

std::string ErrorText(const std::string& strPath, int nError) {
    return strPath + ": " + std::strerror(nError);
}

} // namespace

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
    sockaddr_un address;
    if (!MakeAddress(strChannelPath, address))
        return false;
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

ChannelRequest ReadChannelRequest(std::string_view svReceived) {
    const std::size_t nEnd = svReceived.find('\n');
    if (nEnd == std::string_view::npos)
        return svReceived.size() < kMaxChannelLineBytes ? ChannelRequest::kIncomplete
                                                        : ChannelRequest::kOther;
    return svReceived.substr(0, nEnd + 1) == kComeForwardRequest ? ChannelRequest::kComeForward
                                                                 : ChannelRequest::kOther;
}

CInstanceChannel::~CInstanceChannel() {
    // Still under the instance lock: the file is this instance's.
    if (m_listening.IsOpen())
        unlink(m_strPath.c_str());
}

bool CInstanceChannel::Listen(const std::string& strPath, std::string& strError) {
    sockaddr_un address;
    if (!MakeAddress(strPath, address)) {
        strError = strPath + ": the path is too long for a local socket";
        return false;
    }
    CFileDescriptor listening(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // Linux gives the socket file the socket's own mode (less the umask), so
    // the file never exists open to other users, not even until the chmod.
    if (!listening.IsOpen() || fchmod(listening.Get(), S_IRUSR | S_IWUSR) != 0) {
        strError = ErrorText(strPath, errno);
        return false;
    }
    // A socket left by an instance that died would refuse the bind; the lock
    // is ours, so nobody listens on it any more and it can go.
    unlink(strPath.c_str());
    if (bind(listening.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(strPath.c_str(), S_IRUSR | S_IWUSR) != 0 ||
        listen(listening.Get(), static_cast<int>(kMaxChannelConnections)) != 0) {
        strError = ErrorText(strPath, errno);
        return false;
    }
    CFileDescriptor watch(epoll_create1(EPOLL_CLOEXEC));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listening.Get();
    if (!watch.IsOpen() || epoll_ctl(watch.Get(), EPOLL_CTL_ADD, listening.Get(), &event) != 0) {
        strError = ErrorText(strPath, errno);
        return false;
    }
    m_listening = std::move(listening);
    m_watch = std::move(watch);
    m_strPath = strPath;
    return true;
}

int CInstanceChannel::Serve() {
    if (!m_listening.IsOpen())
        return 0;
    AcceptWaiting();
    int nRequests = 0;
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t nIndex = 0; nIndex < m_aConnections.size();) {
        Connection& connection = m_aConnections[nIndex];
        if (!ReadFrom(connection, nRequests) || now >= connection.m_dropAt)
            Drop(nIndex);
        else
            ++nIndex;
    }
    return nRequests;
}

int CInstanceChannel::MillisecondsToNextDrop() const {
    if (m_aConnections.empty())
        return -1;
    // The first connection is the oldest: all live equally long.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        m_aConnections.front().m_dropAt - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

void CInstanceChannel::AcceptWaiting() {
    for (std::size_t nAccepted = 0; nAccepted < kMaxAcceptsPerServe; ++nAccepted) {
        CFileDescriptor socket(
            accept4(m_listening.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.IsOpen()) {
            // EAGAIN: none left. A connection that went before it was taken
            // (ECONNABORTED) or a lack of descriptors leaves the rest for
            // the next call.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // The file's mode keeps other users out; a peer that got in all the
        // same (a file opened up by hand) is not heard.
        ucred peer{};
        socklen_t cbPeer = sizeof peer;
        if (getsockopt(socket.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &cbPeer) != 0 ||
            peer.uid != geteuid())
            continue;
        // The oldest connection makes room: it had the longest time to speak.
        if (m_aConnections.size() >= kMaxChannelConnections)
            Drop(0);
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = socket.Get();
        if (epoll_ctl(m_watch.Get(), EPOLL_CTL_ADD, socket.Get(), &event) != 0)
            continue;
        m_aConnections.push_back(Connection{
            std::move(socket), std::chrono::steady_clock::now() + m_connectionLifetime, {}});
    }
}

bool CInstanceChannel::ReadFrom(Connection& connection, int& nRequests) {
    char achBuffer[kMaxChannelLineBytes];
    const std::size_t cbRoom = kMaxChannelLineBytes - connection.m_strReceived.size();
    const ssize_t cbRead = recv(connection.m_socket.Get(), achBuffer, cbRoom, 0);
    if (cbRead < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (cbRead == 0)
        return false;
    connection.m_strReceived.append(achBuffer, static_cast<std::size_t>(cbRead));
    switch (ReadChannelRequest(connection.m_strReceived)) {
    case ChannelRequest::kIncomplete:
        return true;
    case ChannelRequest::kComeForward:
        ++nRequests;
        return false;
    case ChannelRequest::kOther:
        return false;
    }
    return false;
}

void CInstanceChannel::Drop(std::size_t nIndex) {
    // Taken out by hand: a child between fork and exec still holds the
    // socket, and the epoll set would go on reporting it after the close.
    epoll_ctl(m_watch.Get(), EPOLL_CTL_DEL, m_aConnections[nIndex].m_socket.Get(), nullptr);
    m_aConnections.erase(m_aConnections.begin() + static_cast<std::ptrdiff_t>(nIndex));
}

} // namespace nivlor
