#include "analysis/dispatch.h"

namespace nivlor {

std::atomic<std::uint32_t> g_nTotalPacketsProcessed{0};

void DispatchFrame(const std::uint8_t*, int, IMainWindowHost&) { ++g_nTotalPacketsProcessed; }
MonitorSettings GetMonitorSettings(bool) { return {}; }

} // namespace nivlor
