/*
 * Reads the Monitor page's settings into a MonitorOptions value, checks single safe-port texts,
 * and saves the value again. The chosen adapter travels as an index into the entry list kept
 * beside it, so the list and the index have to stay together between load and save. Saving runs in
 * two stages: the switches and ports are stored and applied first, and the adapter follows if it
 * is accepted.
 */
#include "app/shell/monitor_options.h"

#include "capture/net_adapters.h"
#include "platform/win32/os_version.h"
#include "settings/profile.h"
#include "settings/profile_list.h"
#include "settings/settings.h"
#include "startup/apply_monitor_options.h"

#include <algorithm>

namespace nivlor {

namespace {

constexpr int kLowestPort = 1;
constexpr int kHighestPort = 65535;

bool ReadFlag(const char* pszSection, const char* pszKey, int nDefault) {
    return GetProfileInt(pszSection, pszKey, nDefault) != 0;
}

// Load and save both build their list here, so they use the same section, key format and number of
// entries.
CProfileList MakeSafePortList() {
    return CProfileList(kSectionSafeports, kSafePortKeyFormat, kSafePortCount);
}

} // namespace

std::string LoadAdapterName() {
    return GetProfileString(kSectionSettings, kKeyAdapterName, kDefaultAdapterName);
}

MonitorOptions LoadMonitorOptions(const std::string& strAdapterName) {
    MonitorOptions options;
    options.m_bEnabledRegmon = ReadFlag(kSectionSettings, kKeyEnabledRegmon, kDefaultEnabledRegmon);
    options.m_bEnabledNetmon = ReadFlag(kSectionSettings, kKeyEnabledNetmon, kDefaultEnabledNetmon);
    options.m_bSilent = ReadFlag(kSectionAdvanced, kKeyAnswerMode, kDefaultAnswerModeMonitorPage);
    // The drop-down list is sorted.
    options.m_astrAdapterEntries = BuildAdapterEntries();
    // Sorting comes before the lookup because m_nAdapterEntry is a position in the sorted list;
    // sorting afterwards would leave it pointing at another entry.
    std::sort(options.m_astrAdapterEntries.begin(), options.m_astrAdapterEntries.end());
    options.m_nAdapterEntry = FindAdapterEntry(options.m_astrAdapterEntries, strAdapterName);
    CProfileList safePorts = MakeSafePortList();
    safePorts.Load();
    for (const std::string& strPort : safePorts.GetEntries()) {
        if (strPort.empty())
            break;
        options.m_astrSafePorts.push_back(strPort);
    }
    return options;
}

std::string CheckSafePortText(const std::string& strText) {
    // Five digits are enough for 65535 and keep nPort at 99999 or below, so the sum can't
    // overflow. "00080" passes as 80, while "0" and "65536" fail the range test at the end.
    if (strText.empty() || strText.size() > 5)
        return kSafePortRefused;
    int nPort = 0;
    for (char ch : strText) {
        if (ch < '0' || ch > '9')
            return kSafePortRefused;
        nPort = nPort * 10 + (ch - '0');
    }
    return nPort >= kLowestPort && nPort <= kHighestPort ? std::string() : kSafePortRefused;
}

bool SaveMonitorOptions(const MonitorOptions& options) {
    WriteProfileInt(kSectionSettings, kKeyEnabledRegmon, options.m_bEnabledRegmon ? 1 : 0);
    WriteProfileInt(kSectionSettings, kKeyEnabledNetmon, options.m_bEnabledNetmon ? 1 : 0);

    CProfileList safePorts = MakeSafePortList();
    safePorts.Clear();
    for (const std::string& strPort : options.m_astrSafePorts)
        safePorts.Add(strPort);
    safePorts.Store();

    WriteProfileInt(kSectionAdvanced, kKeyAnswerMode, options.m_bSilent ? 1 : 0);
    // The values above are written before this call so that the reload finds them in the profile.
    ApplyMonitorOptions(options.m_bEnabledRegmon);

    std::string strEntry;
    // An index outside the list, such as -1 for no choice, leaves strEntry empty and goes through
    // the same test as a real entry.
    if (options.m_nAdapterEntry >= 0 &&
        options.m_nAdapterEntry < static_cast<int>(options.m_astrAdapterEntries.size()))
        strEntry = options.m_astrAdapterEntries[static_cast<size_t>(options.m_nAdapterEntry)];
    // Only the adapter is held back here; everything written above stays stored and applied. On
    // other systems an unknown entry is still stored.
    if (!IsKnownAdapter(strEntry) && IsWindows9x())
        return false;
    WriteProfileString(kSectionSettings, kKeyAdapterName, AdapterNameOfEntry(strEntry).c_str());
    return true;
}

} // namespace nivlor
