// The monitor settings: the answer mode and the safe ports that the
// detectors consult, read from the profile into one process-wide snapshot.
// A reload publishes a new snapshot as a whole, so readers never lock.
#pragma once

#include "settings/settings.h"

#include <cstdint>

namespace nivlor {

inline constexpr int kMaxSafePorts = 100;

struct MonitorSettings {
    // 0 answer Back Orifice packets, 1 and 2 send no answer.
    std::int32_t m_nAnswerMode = 0;
    // Local TCP ports, terminated by a 0 entry.
    std::int32_t m_anSafePorts[kMaxSafePorts + 1] = {};
    // Counter-replies: seconds in which one address is answered once, and
    // reply sets sent per second in all; 0 sets no bound.
    std::int32_t m_nReplyWindow = kDefaultReplyWindow;
    std::int32_t m_nRepliesPerSecond = kDefaultRepliesPerSecond;
};

// A copy of the snapshot; with bReload the profile is read into it first.
MonitorSettings GetMonitorSettings(bool bReload);

// The current snapshot, never changed once published: a reload replaces it.
// Costs one atomic load, so the monitor thread takes it for every frame; the
// reference stays valid for the life of the process.
const MonitorSettings& GetMonitorSettingsSnapshot();

} // namespace nivlor
