// Recognises NetBus traffic by fixed byte patterns in TCP data.
#pragma once

#include "analysis/decode.h"
#include "analysis/monitor_settings.h"

namespace nivlor {

class IMainWindowHost;

// Called by the dispatcher for every TCP segment to or from this computer;
// no setting changes what it reports.
void DetectNetBus(const DecodedPacket& packet, const MonitorSettings& settings,
                  IMainWindowHost& mainWindow);

} // namespace nivlor
