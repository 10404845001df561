// A name server that takes every query and answers none, as a dead or
// filtering one does: the process gets a mount namespace of its own in which
// /etc/resolv.conf names 127.0.0.1, and a network of its own (the isolated
// network) in which a UDP socket on 127.0.0.1:53 swallows the queries. The
// resolver then waits out its own time-outs, seconds per look-up.
#pragma once

#include "support/isolated_network.h"
#include "support/own_system_file.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace nivlor::test {

class CSilentNameServer {
public:
    CSilentNameServer() = default;
    ~CSilentNameServer() {
        if (m_nSocket >= 0)
            close(m_nSocket);
    }
    CSilentNameServer(const CSilentNameServer&) = delete;
    CSilentNameServer& operator=(const CSilentNameServer&) = delete;

    // Call first in the test process, before any thread starts and before the
    // network is isolated; strConfFile is where the resolver's file is written.
    // False with the reason when it cannot be set up.
    bool Start(const std::string& strConfFile, std::string& strWhy) {
        if (!PutOwnSystemFile(strConfFile, "nameserver 127.0.0.1\n", "/etc/resolv.conf", strWhy))
            return false;
        if (!IsolateNetwork())
            return Fail("no network namespace of our own", strWhy);
        m_nSocket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_nSocket < 0 ||
            bind(m_nSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return Fail("cannot bind 127.0.0.1:53", strWhy);
        return true;
    }

private:
    static bool Fail(const char* pszWhat, std::string& strWhy) {
        strWhy = std::string(pszWhat) + ": " + std::strerror(errno);
        return false;
    }

    int m_nSocket = -1;
};

} // namespace nivlor::test
