// The user's data folder of the XDG base directory rules, where the registry
// file and the per-user work folder live, and the user's home and name.
#pragma once

#include <string>

namespace nivlor {

// $HOME when it is set and not empty, else the home folder of the user's
// password entry; empty when there is neither.
std::string HomeFolder();

// The name of the account the program runs as, from its password entry;
// empty when it has none.
std::string LoginName();

// $XDG_DATA_HOME when it is an absolute path (a relative one is invalid and
// ignored, as the rules say), else the home folder's ".local/share"; empty
// when the user has no home folder.
std::string UserDataFolder();

} // namespace nivlor
