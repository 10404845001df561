// IPv4 sockets that a test opens on loopback addresses, closed when the set
// goes: TCP listeners, connections to them (both ends kept open) and UDP
// sockets. Each call returns the socket, or -1 when it could not be made.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace nivlor::test {

class CTestSockets {
public:
    CTestSockets() = default;
    // Connections are reset rather than closed, so that none lingers in
    // TIME_WAIT into the tables of a later test.
    ~CTestSockets() {
        const linger reset = {1, 0};
        for (int nSocket : m_anSockets) {
            setsockopt(nSocket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(nSocket);
        }
    }
    CTestSockets(const CTestSockets&) = delete;
    CTestSockets& operator=(const CTestSockets&) = delete;

    int ListenTcp(const char* pszAddress, std::uint16_t nPort) {
        int nSocket = Bound(SOCK_STREAM, pszAddress, nPort);
        if (nSocket >= 0 && listen(nSocket, 16) != 0)
            return -1;
        return nSocket;
    }

    // A connection from pszFrom (port nFromPort, 0 for any) to the listener
    // nListener at pszTo:nToPort; nAccepted gets the listener's end.
    int ConnectTcp(const char* pszFrom, std::uint16_t nFromPort, const char* pszTo,
                   std::uint16_t nToPort, int nListener, int& nAccepted) {
        int nSocket = Bound(SOCK_STREAM, pszFrom, nFromPort);
        sockaddr_in to = Address(pszTo, nToPort);
        if (nSocket < 0 || connect(nSocket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            return -1;
        nAccepted = accept(nListener, nullptr, nullptr);
        if (nAccepted < 0)
            return -1;
        m_anSockets.push_back(nAccepted);
        return nSocket;
    }

    int BindUdp(const char* pszAddress, std::uint16_t nPort) {
        return Bound(SOCK_DGRAM, pszAddress, nPort);
    }

private:
    static sockaddr_in Address(const char* pszAddress, std::uint16_t nPort) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(nPort);
        inet_pton(AF_INET, pszAddress, &address.sin_addr);
        return address;
    }

    int Bound(int nType, const char* pszAddress, std::uint16_t nPort) {
        int nSocket = socket(AF_INET, nType, 0);
        if (nSocket < 0)
            return -1;
        m_anSockets.push_back(nSocket);
        int nOn = 1;
        setsockopt(nSocket, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
        sockaddr_in address = Address(pszAddress, nPort);
        if (bind(nSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return -1;
        return nSocket;
    }

    std::vector<int> m_anSockets;
};

} // namespace nivlor::test
