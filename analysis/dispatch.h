// The single entry of captured frames into the analysis.
#pragma once

#include "host/main_window_host.h"

#include <atomic>
#include <cstdint>

namespace nivlor {

// Frames passed to DispatchFrame, decoded or not. Written by the monitor
// thread, read and reset by the user-interface thread.
extern std::atomic<std::uint32_t> g_nTotalPacketsProcessed;

// Counts, decodes and hands the frame, with one copy of the monitor settings,
// to the detectors; runs on the monitor thread.
void DispatchFrame(const std::uint8_t* pFrame, int nLength, IMainWindowHost& mainWindow);

} // namespace nivlor
