// Compiled with the settings library's include path: the platform is below
// the settings, so this include must be found (the probe beside it fails for
// its include alone).
#include "platform/win32/registry.h"
