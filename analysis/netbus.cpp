#include "analysis/netbus.h"

namespace nivlor {

void HandleNetBusSegment(const DecodedPacket&, IMainWindowHost&) {}

} // namespace nivlor
