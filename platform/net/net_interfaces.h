// The machine's network interfaces as the kernel lists them.
#pragma once

#include <string>
#include <vector>

namespace nivlor {

struct NetInterface {
    std::string m_strName;        // "eth0"
    std::string m_strDescription; // "Ethernet", "Wireless", "Loopback", ...
    bool m_bUp = false;
    bool m_bLoopback = false;
};

// In the kernel's index order; empty when the list cannot be read.
std::vector<NetInterface> ListNetInterfaces();

// True when an interface of that name exists in this network namespace.
bool NetInterfaceExists(const std::string& strName);

} // namespace nivlor
