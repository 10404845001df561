// A UDP socket bound to 127.0.0.1 (or another local address, INADDR_ANY for
// every address) on a port the system picks, whose every receive waits at
// most a given time.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace nivlor::test {

struct ReceivedDatagram {
    std::vector<std::uint8_t> m_abData;
    std::uint32_t m_dwSourceAddress; // network byte order
    int m_nSourcePort;
};

class CUdpReceiver {
public:
    // dwBindAddress in network byte order.
    explicit CUdpReceiver(std::uint32_t dwBindAddress = htonl(INADDR_LOOPBACK)) {
        m_nSocket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = dwBindAddress;
        socklen_t nSize = sizeof local;
        if (m_nSocket < 0 || bind(m_nSocket, reinterpret_cast<sockaddr*>(&local), nSize) != 0 ||
            getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&local), &nSize) != 0)
            return;
        m_nPort = ntohs(local.sin_port);
    }
    ~CUdpReceiver() {
        if (m_nSocket >= 0)
            close(m_nSocket);
    }
    CUdpReceiver(const CUdpReceiver&) = delete;
    CUdpReceiver& operator=(const CUdpReceiver&) = delete;

    // 0 when the socket could not be bound.
    int Port() const { return m_nPort; }
    static std::uint32_t Address() { return htonl(INADDR_LOOPBACK); }

    // The next datagram, or nothing when none came within nMilliseconds.
    std::optional<ReceivedDatagram> Receive(int nMilliseconds) {
        timeval timeout{nMilliseconds / 1000, (nMilliseconds % 1000) * 1000};
        setsockopt(m_nSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::vector<std::uint8_t> abBuffer(65536);
        sockaddr_in source{};
        socklen_t nSize = sizeof source;
        const ssize_t nReceived = recvfrom(m_nSocket, abBuffer.data(), abBuffer.size(), 0,
                                           reinterpret_cast<sockaddr*>(&source), &nSize);
        if (nReceived < 0)
            return std::nullopt;
        abBuffer.resize(static_cast<std::size_t>(nReceived));
        return ReceivedDatagram{std::move(abBuffer), source.sin_addr.s_addr,
                                ntohs(source.sin_port)};
    }

private:
    int m_nSocket = -1;
    int m_nPort = 0;
};

} // namespace nivlor::test
