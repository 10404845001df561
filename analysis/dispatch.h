// The single entry of captured frames into the analysis, and the monitor
// settings snapshot that the analysers consult.
#pragma once

#include "host/main_window_host.h"

#include <atomic>
#include <cstdint>

namespace nivlor {

inline constexpr int kMaxSafePorts = 100;

struct MonitorSettings {
    // 0 answer Back Orifice packets, 1 and 2 send no answer.
    std::int32_t m_nAnswerMode = 0;
    // Local TCP ports, terminated by a 0 entry.
    std::int32_t m_anSafePorts[kMaxSafePorts + 1] = {};
};

// Frames passed to DispatchFrame, decoded or not. Written by the monitor
// thread, read and reset by the user-interface thread.
extern std::atomic<std::uint32_t> g_nTotalPacketsProcessed;

// Counts, decodes and hands the frame to the analysers; runs on the monitor thread.
void DispatchFrame(const std::uint8_t* pFrame, int nLength, IMainWindowHost& mainWindow);

// A copy of the snapshot; with bReload the profile is read into it first.
MonitorSettings GetMonitorSettings(bool bReload);

} // namespace nivlor
