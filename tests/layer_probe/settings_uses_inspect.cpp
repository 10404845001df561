// Compiled with the settings library's include path: the registry monitor is
// above the settings, so this include must not be found.
#include "inspect/registry_watcher.h"
