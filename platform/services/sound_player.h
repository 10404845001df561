// Asynchronous playback of a wave file by its path.
#pragma once

#include <string>

namespace nivlor {

class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    // Starts playing and returns at once; no device or no file means silence.
    virtual void PlayWaveFile(const std::string& strPath) = 0;
};

// The player in use: the system's sound output unless one was put in place.
ISoundPlayer& GetSoundPlayer();

// Puts pPlayer in place of the system's sound output (nullptr restores it)
// and returns the player it replaces, or nullptr for the system's.
ISoundPlayer* SetSoundPlayer(ISoundPlayer* pPlayer);

// The warning and infection sounds: plays the wave file through the player
// in use without waiting for it. The name is passed as it stands; an empty or
// unknown name is silence, not an error.
void PlayAlertSound(const std::string& strFileName);

} // namespace nivlor
