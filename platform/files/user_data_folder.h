// The user's data folder of the XDG base directory rules, where the registry
// file and the per-user work folder live.
#pragma once

#include <string>

namespace nivlor {

// $HOME when it is set and not empty, else the home folder of the user's
// password entry; empty when there is neither.
std::string HomeFolder();

// $XDG_DATA_HOME when it is an absolute path (a relative one is invalid and
// ignored, as the rules say), else the home folder's ".local/share"; empty
// when the user has no home folder.
std::string UserDataFolder();

} // namespace nivlor
