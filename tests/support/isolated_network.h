// Moves the test process into a network namespace of its own in which only
// the loopback interface is up: reverse look-ups of addresses missing from
// /etc/hosts then fail at once instead of asking the name server, and
// datagrams sent to 127.0.0.0/8 stay inside the test.
#pragma once

#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nivlor::test {

namespace detail {
inline bool EnterOwnNetworkNamespace() {
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    int nSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (nSocket < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool bUp = ioctl(nSocket, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    bUp = bUp && ioctl(nSocket, SIOCSIFFLAGS, &request) == 0;
    close(nSocket);
    return bUp;
}
} // namespace detail

// The first call isolates the calling thread and every thread it starts
// afterwards; call it from the test's main thread. False when that failed.
inline bool IsolateNetwork() {
    static const bool bIsolated = detail::EnterOwnNetworkNamespace();
    return bIsolated;
}

} // namespace nivlor::test
