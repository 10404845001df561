#include "analysis/monitor_settings.h"

#include "settings/profile.h"
#include "settings/profile_list.h"
#include "settings/settings.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>

namespace nivlor {

namespace {

static_assert(kSafePortCount <= kMaxSafePorts, "every stored safe port must fit the snapshot");

// Guards g_settings: a reload must never interleave with a copy.
std::mutex g_settingsMutex;
MonitorSettings g_settings;

// Leading decimal digits; 0 when there are none. Saturates instead of overflowing.
std::int32_t PlainDecimal(const std::string& strText) {
    std::int64_t nValue = 0;
    for (char ch : strText) {
        if (ch < '0' || ch > '9')
            break;
        nValue = nValue * 10 + (ch - '0');
        if (nValue > INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<std::int32_t>(nValue);
}

int NotNegative(int nValue, int nDefault) {
    return nValue >= 0 ? nValue : nDefault;
}

} // namespace

MonitorSettings GetMonitorSettings(bool bReload) {
    if (bReload) {
        // The profile is read before the lock is taken, so a slow registry
        // never holds up the monitor thread's copies.
        const int nAnswerMode =
            GetProfileInt(kSectionAdvanced, kKeyAnswerMode, kDefaultAnswerModeMonitorLoader);
        const int nReplyWindow =
            NotNegative(GetProfileInt(kSectionAdvanced, kKeyReplyWindow, kDefaultReplyWindow),
                        kDefaultReplyWindow);
        const int nRepliesPerSecond = NotNegative(
            GetProfileInt(kSectionAdvanced, kKeyRepliesPerSecond, kDefaultRepliesPerSecond),
            kDefaultRepliesPerSecond);
        CProfileList safePorts(kSectionSafeports, kSafePortKeyFormat, kSafePortCount);
        safePorts.Load();
        std::int32_t anSafePorts[kMaxSafePorts + 1] = {};
        int nCount = 0;
        for (const std::string& strPort : safePorts.GetEntries()) {
            if (strPort.empty())
                break;
            anSafePorts[nCount++] = PlainDecimal(strPort);
        }
        anSafePorts[nCount] = 0;

        std::lock_guard lock(g_settingsMutex);
        // Values other than 0, 1 and 2 keep the mode in force.
        if (nAnswerMode >= 0 && nAnswerMode <= 2)
            g_settings.m_nAnswerMode = nAnswerMode;
        std::copy(std::begin(anSafePorts), std::end(anSafePorts), g_settings.m_anSafePorts);
        g_settings.m_nReplyWindow = nReplyWindow;
        g_settings.m_nRepliesPerSecond = nRepliesPerSecond;
        return g_settings;
    }
    std::lock_guard lock(g_settingsMutex);
    return g_settings;
}

} // namespace nivlor
