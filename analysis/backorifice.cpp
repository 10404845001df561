#include "analysis/backorifice.h"

namespace nivlor {

void HandleBackOrificePacket(const DecodedPacket&, const MonitorSettings&, IMainWindowHost&) {}
int FindBoSeed(const std::uint8_t*) { return -1; }

} // namespace nivlor
