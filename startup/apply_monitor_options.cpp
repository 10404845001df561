/*
 * Takes the watcher's switch from the caller but rereads the monitor settings from the profile.
 */
#include "startup/apply_monitor_options.h"

#include "analysis/monitor_settings.h"
#include "inspect/registry_watcher.h"

namespace nivlor {

void ApplyMonitorOptions(bool bEnabledRegmon) {
    g_bEnabledRegmon = bEnabledRegmon;
    GetMonitorSettings(true);
}

} // namespace nivlor
