// The console's one-shot listings of the Netstat and Process tabs: the rows
// as the tabs would show them, printed once, one line a row with its columns
// joined by tabs. A process row is followed by its detail rows, each as a
// tab, the title, a tab and the value.
#pragma once

#include <cstdio>

namespace nivlor {

// Walks the connections once and prints the rows. Returns the exit status:
// 0, or 1 when the MIB-II agent cannot be used (the reason goes to stderr).
int PrintNetstatListing(bool bResolve, bool bEstablishedOnly, std::FILE* pOutput = stdout);

// Takes one process snapshot and prints its rows. Returns 0.
int PrintProcessListing(std::FILE* pOutput = stdout);

} // namespace nivlor
