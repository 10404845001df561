// The desktop program is a program of its own (nivlor-desktop), which the
// console program starts in its place when it opens windows, so that the
// console program never maps Qt and installs without it. It is taken from
// beside the running program (a build, a work folder) or from the
// installed folder; a program that was started with raised privileges
// (set-user-id or file capabilities) takes only the installed one, never
// one from a folder a user may write.
#pragma once

namespace nivlor {

// Replaces this program with the desktop program, given argv as it is (so
// the desktop program keeps the process, its id and its name "nivlor"
// for the window system). Returns only on a failure: 1, with the reason on
// stderr.
int RunDesktopProgram(char** argv, bool bStartedPrivileged);

} // namespace nivlor
