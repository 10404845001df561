// Finding the running trojan server on this computer and removing it with
// the user's consent.
#pragma once

#include "analysis/attack_type.h"
#include "host/main_window_host.h"

namespace nivlor {

// The signatures of the NetBus 1.x, NetBus 2.0 Pro and Back Orifice servers,
// in the work folder.
inline constexpr const char* kTrojanSignatureFile = "NIVLOR.SIG";

// Loads kTrojanSignatureFile and looks among the running programs for the
// trojan of kind nType (NetBus 1.x, NetBus 2.0 Pro or Back Orifice), removing
// it when the user agrees; runs on the calling thread and returns when every
// dialog has been answered. Returns 0.
int RemoveTrojan(AttackType nType, IMainWindowHost& mainWindow);

} // namespace nivlor
