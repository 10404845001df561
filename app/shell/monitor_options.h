// The Monitor page's values without a widget: what it reads when first shown
// (with the page's own defaults), the check of a safe-port row, and the save
// that the running monitor sees at once.
#pragma once

#include <string>
#include <vector>

namespace nivlor {

inline constexpr const char* kChoiceAdapterFirst = "Please choice adapter first.";
inline constexpr const char* kSafePortRefused = "A safe port is a port number from 1 to 65535.";

struct MonitorOptions {
    bool m_bEnabledRegmon = true;
    // Never shown; written back as read.
    bool m_bEnabledNetmon = true;
    // "Don't send answer to hacker": answer mode 1, else 0.
    bool m_bSilent = true;
    // The adapter list's entries, and the one chosen (-1: none).
    std::vector<std::string> m_astrAdapterEntries;
    int m_nAdapterEntry = -1;
    // The safe-port rows, first row first, as typed.
    std::vector<std::string> m_astrSafePorts;
};

// The stored "AdapterName", read when the page is made.
std::string LoadAdapterName();

// The initialisation's reads: the switches, the adapter list with the entry
// for strAdapterName chosen, the stored safe ports up to the first empty one.
MonitorOptions LoadMonitorOptions(const std::string& strAdapterName);

// Empty when strText may be a safe-port row, else the refusal's text. The
// monitor reads a row by its leading digits and stops at a 0, so anything but
// a plain port number would end the list there.
std::string CheckSafePortText(const std::string& strText);

// Writes the switches, the safe ports (through CProfileList, so the last row
// is stored first), the answer mode, hands the running system the watcher's
// switch and reloads its monitor settings (ApplyMonitorOptions), then stores
// the adapter. False, with the adapter left as it was, when the chosen entry
// is no installed adapter on a system that captures.
bool SaveMonitorOptions(const MonitorOptions& options);

} // namespace nivlor
