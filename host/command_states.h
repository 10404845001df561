// The main window's command-enabled states that other parts change: the
// Netstat walk clears Resolve, Refresh and Connected PC while it runs and
// puts back what it saved, and the Network page sets Clear. Program-wide
// values, written without a lock by the user-interface thread and the walk;
// the window reads them whenever it updates its commands.
#pragma once

#include <atomic>

namespace nivlor {

inline std::atomic<int> g_nResolveEnabled{0};
inline std::atomic<int> g_nRefreshEnabled{0};
inline std::atomic<int> g_nConnectedPcEnabled{0};
inline std::atomic<int> g_nClearEnabled{1};

} // namespace nivlor
