// What the running system takes from the Monitor options once they are
// stored: the registry watcher's switch, which the watcher looks at every
// tick, and the monitor's settings (answer mode, safe ports), which the
// monitor thread reads from the profile only when they are reloaded. Either
// face calls it after writing the options.
#pragma once

namespace nivlor {

// Sets the watcher's switch, then reloads the monitor settings from the
// profile, so the options just stored count from the next tick and frame.
void ApplyMonitorOptions(bool bEnabledRegmon);

} // namespace nivlor
