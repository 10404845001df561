/*
 * Takes the interface names from if_nameindex, asks for each one's flags through a single datagram
 * socket, and words a description from the entries under /sys/class/net. A detail that cannot be
 * read leaves a default and does not drop the interface from the list.
 */
#include "platform/net/net_interfaces.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nivlor {

namespace {

namespace fs = std::filesystem;

// ARPHRD_* numbers of /sys/class/net/NAME/type.
constexpr int kTypeEthernet = 1;
constexpr int kTypePpp = 512;
constexpr int kTypeLoopback = 772;

std::string DescribeInterface(const std::string& strName, bool bLoopback) {
    fs::path sysPath = fs::path("/sys/class/net") / strName;
    std::error_code error;
    if (bLoopback)
        return "Loopback";
    // Wireless devices and bridges also report the Ethernet type number, so they must be
    // recognised before the type is read.
    if (fs::exists(sysPath / "wireless", error) || fs::exists(sysPath / "phy80211", error))
        return "Wireless";
    if (fs::exists(sysPath / "bridge", error))
        return "Bridge";
    // A type file that is missing or holds no number leaves -1 or 0 here, and both reach the
    // default case.
    int nType = -1;
    std::ifstream typeFile(sysPath / "type");
    typeFile >> nType;
    switch (nType) {
    case kTypeEthernet:
        return "Ethernet";
    case kTypePpp:
        return "Point-to-Point";
    case kTypeLoopback:
        return "Loopback";
    default:
        return "Network interface";
    }
}

} // namespace

std::vector<NetInterface> ListNetInterfaces() {
    std::vector<NetInterface> aInterfaces;
    struct if_nameindex* pNames = if_nameindex();
    if (!pNames)
        return aInterfaces;
    int nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The array ends with an entry of index 0 and a null name.
    for (struct if_nameindex* pEntry = pNames; pEntry->if_index != 0 && pEntry->if_name; ++pEntry) {
        NetInterface netInterface;
        netInterface.m_strName = pEntry->if_name;
        ifreq request{};
        // The request starts zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
        // terminated.
        std::strncpy(request.ifr_name, pEntry->if_name, IFNAMSIZ - 1);
        if (nSocket >= 0 && ioctl(nSocket, SIOCGIFFLAGS, &request) == 0) {
            netInterface.m_bUp = (request.ifr_flags & IFF_UP) != 0;
            netInterface.m_bLoopback = (request.ifr_flags & IFF_LOOPBACK) != 0;
        }
        netInterface.m_strDescription =
            DescribeInterface(netInterface.m_strName, netInterface.m_bLoopback);
        aInterfaces.push_back(std::move(netInterface));
    }
    if (nSocket >= 0)
        close(nSocket);
    if_freenameindex(pNames);
    return aInterfaces;
}

bool NetInterfaceExists(const std::string& strName) {
    return !strName.empty() && strName.size() < IFNAMSIZ && if_nametoindex(strName.c_str()) != 0;
}

} // namespace nivlor
