// The entry that starts the program when the user logs on: the value "Nivlor"
// under HKEY_LOCAL_MACHINE "Software\Microsoft\Windows\CurrentVersion\Run", and
// beside it the desktop's autostart entry, which is what starts programs at
// log-on on this system.
#pragma once

#include <string>

namespace nivlor {

// On: both entries name the program in the current directory (the work folder).
// Off: both are removed; a missing one is no error. Failures are not reported.
void SetStartupEntry(bool bOn);

// The program as the start-up entries name it: the current directory followed
// by "/nivlor". Empty when the current directory cannot be read.
std::string GetStartupProgramPath();

// $XDG_CONFIG_HOME/autostart/nivlor.desktop ($XDG_CONFIG_HOME when absolute,
// else ~/.config). Empty when no home folder is known.
std::string GetAutostartFilePath();

// The autostart file's text for strProgram, as SetStartupEntry writes it.
std::string MakeAutostartFileText(const std::string& strProgram);

// The Exec= line's value that runs strProgram with no arguments: quoted and
// escaped as desktop entry files require, so any folder name works.
std::string MakeDesktopExecValue(const std::string& strProgram);

} // namespace nivlor
