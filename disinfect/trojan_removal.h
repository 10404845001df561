// Finding the running trojan server on this computer and removing it with
// the user's consent.
#pragma once

#include "analysis/attack_type.h"
#include "host/main_window_host.h"

namespace nivlor {

// Looks for the trojan of kind nType (NetBus 1.x, NetBus 2.0 Pro or Back
// Orifice) and removes it when the user agrees; runs on the calling thread
// and returns when every dialog has been answered. Returns 0.
int RemoveTrojan(AttackType nType, IMainWindowHost& mainWindow);

} // namespace nivlor
