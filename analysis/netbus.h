// Recognises NetBus traffic by fixed byte patterns in TCP data.
#pragma once

#include "analysis/decode.h"
#include "host/main_window_host.h"

namespace nivlor {

// Called by the dispatcher for every TCP segment to or from this computer.
void HandleNetBusSegment(const DecodedPacket& packet, IMainWindowHost& mainWindow);

} // namespace nivlor
