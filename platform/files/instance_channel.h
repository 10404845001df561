// The channel between two starts of the desktop program on one registry
// file: the running one listens on a local socket, a second start connects,
// asks it to come to the front and exits. Plain POSIX sockets, so that the
// desktop program needs no network library of Qt's.
#pragma once

#include "platform/files/file_descriptor.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nivlor {

// The local socket on which a running desktop program listens for a second
// start: in $XDG_RUNTIME_DIR (else /tmp), named "nivlor-" and 16 hexadecimal
// digits, the same for every spelling of the registry file's path and
// another for another user.
std::string InstanceChannelPath(const std::string& strRegistryPath);

// The one request a second start sends, a line.
inline constexpr const char* kComeForwardRequest = "come forward\n";

// Asks the desktop program listening on the channel to come to the front.
// True once the request was taken; false when nobody listens (a console
// face has no channel) or nobody took it within the time.
bool AskToComeForward(const std::string& strChannelPath, int nTimeoutMs);

// The longest line the channel reads; a request is far shorter.
inline constexpr std::size_t kMaxChannelLineBytes = 64;

enum class ChannelRequest {
    kIncomplete,  // no end of line yet: wait for more
    kComeForward, // the request, alone on its first line
    kOther,       // another line, or too long a one: hang up
};

// What the bytes received so far on one connection ask.
ChannelRequest ReadChannelRequest(std::string_view svReceived);

// The listening side, served on the user-interface thread: Serve never
// waits. Every socket is non-blocking and closed on exec; a connection that
// has not sent its line within its lifetime is dropped, and at most
// kMaxChannelConnections are open, so a peer that connects and stays silent
// holds nothing for long.
class CInstanceChannel {
public:
    static constexpr std::size_t kMaxChannelConnections = 8;
    static constexpr std::chrono::milliseconds kConnectionLifetime{1000};

    explicit CInstanceChannel(std::chrono::milliseconds connectionLifetime = kConnectionLifetime)
        : m_connectionLifetime(connectionLifetime) {}
    // Removes the socket file it listened on.
    ~CInstanceChannel();
    CInstanceChannel(const CInstanceChannel&) = delete;
    CInstanceChannel& operator=(const CInstanceChannel&) = delete;

    // Listens at strPath, replacing what is there: the caller holds the
    // instance lock, so no live instance can be listening on it. Only this
    // user can connect. False with the reason in strError.
    bool Listen(const std::string& strPath, std::string& strError);

    // One descriptor that turns readable whenever Serve has work: a new
    // connection, or bytes or a hang-up on one. -1 before Listen.
    int WatchedDescriptor() const { return m_watch.Get(); }

    // Accepts what waits, reads what has come and drops connections whose
    // time is up or that sent anything but the request. The number of
    // "come forward" requests received.
    int Serve();

    // Milliseconds until the oldest open connection's time is up, when
    // Serve should run again although nothing came; -1 with none open.
    int MillisecondsToNextDrop() const;

    std::size_t OpenConnections() const { return m_aConnections.size(); }

private:
    struct Connection {
        CFileDescriptor m_socket;
        std::chrono::steady_clock::time_point m_dropAt;
        std::string m_strReceived;
    };

    void AcceptWaiting();
    // False when the connection is done with: its line read, a hang-up or
    // an error. nRequests counts a request it brought.
    bool ReadFrom(Connection& connection, int& nRequests);
    void Drop(std::size_t nIndex);

    std::chrono::milliseconds m_connectionLifetime;
    std::string m_strPath;
    CFileDescriptor m_listening;
    CFileDescriptor m_watch;
    std::vector<Connection> m_aConnections;
};

} // namespace nivlor
