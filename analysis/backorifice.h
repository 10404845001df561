// Recognises Back Orifice datagrams by recovering their cipher key.
#pragma once

#include "analysis/decode.h"
#include "analysis/monitor_settings.h"

#include <cstdint>

namespace nivlor {

class IMainWindowHost;

// Called by the dispatcher for every UDP datagram to or from this computer;
// the settings' answer mode and reply bounds decide the counter-replies.
void DetectBackOrifice(const DecodedPacket& packet, const MonitorSettings& settings,
                       IMainWindowHost& mainWindow);

// The lowest key 0..65533 under which the eight bytes decipher to the magic, or -1.
int FindBoSeed(const std::uint8_t* pFirstEight);

// Whether the deciphered packet of nLength bytes is one of the counter-replies
// this program sends.
bool IsOwnCounterReply(const std::uint8_t* pPacket, int nLength);

} // namespace nivlor
