// The three enciphered replies sent to a Back Orifice peer.
#pragma once

#include <cstdint>

#include "report/log_window.h"

namespace nivlor {

// dwRemoteAddress in network byte order, nRemotePort a host integer, nKey 0..65533.
void SendCounterReplies(std::uint32_t dwRemoteAddress, int nRemotePort, int nKey,
                        ILogWindow& logWindow);

} // namespace nivlor
