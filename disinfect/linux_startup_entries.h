// The Linux start-up entries of a removed trojan: the autostart entries,
// systemd units and cron lines of the watched places whose command names its
// file, each kept in the "Infected" folder rather than deleted.
#pragma once

#include <string>

namespace nivlor {

// Takes every start-up entry that names strProgram by its whole path out of
// the "FILE_DIR" and "FILE_LN" places of the watch list: a whole file is
// moved into "Infected", a cron line is taken out of its file (every other
// byte kept) and written to a file of its own in "Infected". False when any
// entry could not be taken out.
bool RemoveLinuxStartupEntries(const std::string& strProgram);

} // namespace nivlor
