// The work folder: the installation folder named by "Settings" "Location",
// made the current directory at start-up so that every relative file name of
// the program (nivlor.log, the help file, sounds, signature files) resolves in it.
#pragma once

#include "host/prompts.h"

namespace nivlor {

// An empty or absent "Location" is reported in a message box and the current
// directory stays as it is; so does a folder that cannot be entered, without
// a message. Returns true when the current directory is now the work folder.
bool SetUpWorkFolder(IPrompts& prompts);

// Enters the work folder again without a word (after a file dialog moved the
// current directory); false when "Location" is empty or cannot be entered.
bool EnterWorkFolder();

} // namespace nivlor
