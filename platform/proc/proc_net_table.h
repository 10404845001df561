// The kernel's tables of IPv4 sockets, /proc/net/tcp and /proc/net/udp: one
// line a socket after a heading line, each with the local and the remote
// endpoint as "0100007F:0050" (the address as the kernel holds it, the port
// in hexadecimal) and the kernel's state number.
#pragma once

#include "platform/win32/win32_types.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace nivlor {

struct ProcNetSocket {
    std::array<BYTE, 4> m_abLocalAddress{}; // network order
    std::uint16_t m_nLocalPort = 0;
    std::array<BYTE, 4> m_abRemoteAddress{}; // network order
    std::uint16_t m_nRemotePort = 0;
    // The kernel's number (tcp_states.h): 1 established ... 10 listen, 11 closing.
    int m_nKernelState = 0;
};

// The sockets of a table's text in the order of its lines. The heading and
// any line that is not a socket line are passed over.
std::vector<ProcNetSocket> ParseProcNetTable(std::string_view svText);

} // namespace nivlor
