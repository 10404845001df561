// The main window's command-enabled states that other parts change: the
// Netstat walk clears Resolve, Refresh and Connected PC while it runs and
// puts back what it saved, and the Network page sets Clear. Program-wide
// values, written without a lock by the user-interface thread and the walk;
// the window reads them whenever it updates its commands.
#pragma once

#include <atomic>

namespace nivlor {

// The main window's Resolve-enabled, Refresh-enabled and Connected-PC-enabled
// states, which a walk clears while it runs. The window writes them too when
// the user switches tabs.
struct NetstatCommandStates {
    std::atomic<int> m_nResolveEnabled{0};
    std::atomic<int> m_nRefreshEnabled{0};
    std::atomic<int> m_nConnectedPcEnabled{0};
};

// The main window's own states; the desktop program's walks change these.
inline NetstatCommandStates g_netstatCommandStates;
inline std::atomic<int>& g_nResolveEnabled = g_netstatCommandStates.m_nResolveEnabled;
inline std::atomic<int>& g_nRefreshEnabled = g_netstatCommandStates.m_nRefreshEnabled;
inline std::atomic<int>& g_nConnectedPcEnabled = g_netstatCommandStates.m_nConnectedPcEnabled;
inline std::atomic<int> g_nClearEnabled{1};

} // namespace nivlor
