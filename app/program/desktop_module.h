// The desktop program lives in a module of its own (nivlor-desktop.so) that
// the program loads only when it opens windows, so that the console face
// never maps Qt. The module is taken from beside the running program (a
// build, a work folder) or from the installed folder; a program that runs
// with raised privileges (set-user-id or file capabilities) takes only the
// installed one, never one from a folder a user may write.
#pragma once

namespace nivlor {

// The module's entry point, which runs CNivlorApp.
inline constexpr const char* kDesktopEntryName = "NivlorRunDesktop";
using DesktopEntry = int (*)(int argc, char** argv);

// Loads the module and runs the desktop program; its exit status, or 1
// with the loader's words on stderr when the module cannot be loaded.
int RunDesktopModule(int argc, char** argv);

} // namespace nivlor
