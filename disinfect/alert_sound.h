// The warning and infection sounds.
#pragma once

#include <string>

namespace nivlor {

// Plays the wave file without waiting for it. The name is passed as it
// stands; an empty or unknown name is silence, not an error.
void PlayAlertSound(const std::string& strFileName);

} // namespace nivlor
