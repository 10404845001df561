/*
 * Hands the name of a wave file to the sound player.
 */
#include "disinfect/alert_sound.h"

#include "platform/sound_player.h"

namespace nivlor {

void PlayAlertSound(const std::string& strFileName) {
    GetSoundPlayer().PlayWaveFile(strFileName);
}

} // namespace nivlor
