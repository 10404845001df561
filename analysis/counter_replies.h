// The three enciphered replies sent to a Back Orifice peer.
#pragma once

#include "host/log_window.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace nivlor {

inline constexpr int kCounterReplyCount = 3;

// dwRemoteAddress in network byte order, nRemotePort a host integer, nKey 0..65533.
void SendCounterReplies(std::uint32_t dwRemoteAddress, int nRemotePort, int nKey,
                        ILogWindow& logWindow);

// The text of reply nNumber (1..3) without its terminator; reply 3 is the
// product's web address followed by one space. Empty for any other number.
std::string_view GetCounterReplyText(int nNumber);

// Reply nNumber (1..3) before enciphering: header, text, two zero bytes.
// Empty for any other number.
std::vector<std::uint8_t> BuildCounterReply(int nNumber);

} // namespace nivlor
