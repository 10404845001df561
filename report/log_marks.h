// The marks that the report mail keeps in the log window: whether the log
// still begins with the start-up lines, how many of them a mail skips, and
// the first line no sent mail has covered yet. Program-wide, shared by the
// log window, the Mail dialog and the main window.
#pragma once

#include <atomic>

namespace nivlor {

extern std::atomic<bool> g_bBannerInLog;
extern std::atomic<int> g_nStartupLines;
extern std::atomic<int> g_nFirstUnmailedLine;

// Called by a log window that has dropped nDropped lines from its head to
// stay within its bound: the marks move with the lines they name, and the
// log no longer begins with the start-up lines.
void FollowDroppedLogLines(int nDropped);

} // namespace nivlor
