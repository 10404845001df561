// The per-user installation of the packaged program. The package puts the
// program in /usr/bin and its data files in /usr/share/nivlor; the program
// works in a folder of each user's own (it writes nivlor.log, Infected and
// the signature files there), which the first start of a user lays out.
#pragma once

#include "host/prompts.h"

#include <optional>
#include <string>

namespace nivlor {

// The file of the data folder that holds the registry monitor's default
// watch list, imported at a user's first start.
inline constexpr const char* kDefaultWatchListFile = "watch_list.reg";

// Where an installed program's files lie.
struct InstalledProgram {
    // The help page, "Sounds", the signature files, the default watch list.
    std::string m_strDataFolder;
    // nivlor, nivlor-reg and nivlor-sig.
    std::string m_strProgramFolder;
};

// The installed programs' folders when this process runs a program the
// packages installed (the console program, or the desktop program it
// started); nothing for a program run from its build tree, which
// tools/install.sh lays out instead.
std::optional<InstalledProgram> FindInstalledProgram();

// $XDG_DATA_HOME/nivlor/program, else ~/.local/share/nivlor/program; empty
// when the user has no home folder.
std::string DefaultUserWorkFolder();

// Does nothing when "Settings" "Location" names a folder already. Otherwise
// lays out strWorkFolder: the data files (a file already there is kept, so
// records a user added to a signature file survive), links to the three
// programs, the default watch list when the profile has none and each key it
// names that is missing, the start-up entry's key, and last "Location", so a set-up cut short runs
// again at the next start. A failure is shown in a message box and leaves "Location" empty. Returns
// true when "Location" names a folder.
bool SetUpUserInstallation(const InstalledProgram& program, const std::string& strWorkFolder,
                           IPrompts& prompts);

} // namespace nivlor
