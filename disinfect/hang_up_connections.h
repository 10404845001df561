// Hanging up every point-to-point (dial-up) link of this computer, which the
// alert dialogs' Disconnect buttons do.
#pragma once

#include "platform/net/ppp_links.h"

namespace nivlor {

// As many links as the list has room for; with more, none is hung up.
inline constexpr std::size_t kMaxConnections = 20;

// Hangs up the links in the order listed and stops at the first that fails;
// the rest stay up. True when every link was hung up, also when there was
// none; false when the links could not be listed (nothing is hung up then)
// or a hang-up failed. Nothing waits for a line to drop.
bool HangUpAllConnections(IPointToPointLinks& links);

// The links whose pid files lie in "Advanced" "PppPidFolder".
bool HangUpAllConnections();

} // namespace nivlor
