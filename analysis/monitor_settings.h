// The monitor settings: the answer mode and the safe ports that the
// detectors consult, read from the profile into one process-wide snapshot.
#pragma once

#include <cstdint>

namespace nivlor {

inline constexpr int kMaxSafePorts = 100;

struct MonitorSettings {
    // 0 answer Back Orifice packets, 1 and 2 send no answer.
    std::int32_t m_nAnswerMode = 0;
    // Local TCP ports, terminated by a 0 entry.
    std::int32_t m_anSafePorts[kMaxSafePorts + 1] = {};
};

// A copy of the snapshot; with bReload the profile is read into it first.
MonitorSettings GetMonitorSettings(bool bReload);

} // namespace nivlor
