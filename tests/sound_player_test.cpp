// The system's sound player loads libcanberra at the first sound, not at the
// start, and plays (or stays silent, with no sound output here) without
// failing.
#include "platform/services/sound_player.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace nivlor {
namespace {

bool CanberraIsMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string strLine;
    for (int n = 0; n < 100000 && std::getline(maps, strLine); ++n)
        if (strLine.find("libcanberra.so") != std::string::npos)
            return true;
    return false;
}

TEST(SoundPlayerTest, TheLibraryIsLoadedAtTheFirstSound) {
    EXPECT_FALSE(CanberraIsMapped());
    PlayAlertSound("");
    EXPECT_FALSE(CanberraIsMapped()) << "no file, no sound";
    PlayAlertSound(NIVLOR_SOURCE_DIR "/resources/sounds/missing.wav");
    EXPECT_TRUE(CanberraIsMapped());
    PlayAlertSound(NIVLOR_SOURCE_DIR "/resources/sounds/missing.wav");
}

} // namespace
} // namespace nivlor
