#include "analysis/monitor_settings.h"

#include "settings/profile.h"
#include "settings/profile_list.h"
#include "settings/settings.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <string>

namespace nivlor {

namespace {

static_assert(kSafePortCount <= kMaxSafePorts, "every stored safe port must fit the snapshot");

// The published snapshot. Readers load it without a lock; reloads build the
// next one from it under g_reloadMutex, so two reloads never lose a change.
std::atomic<std::shared_ptr<const MonitorSettings>>& CurrentSettings() {
    static std::atomic<std::shared_ptr<const MonitorSettings>> pSettings{
        std::make_shared<const MonitorSettings>()};
    return pSettings;
}
std::mutex g_reloadMutex;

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
        // never holds up another reload.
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

        std::lock_guard lock(g_reloadMutex);
        auto pNext = std::make_shared<MonitorSettings>(*CurrentSettings().load());
        // Values other than 0, 1 and 2 keep the mode in force.
        if (nAnswerMode >= 0 && nAnswerMode <= 2)
            pNext->m_nAnswerMode = nAnswerMode;
        std::copy(std::begin(anSafePorts), std::end(anSafePorts), pNext->m_anSafePorts);
        pNext->m_nReplyWindow = nReplyWindow;
        pNext->m_nRepliesPerSecond = nRepliesPerSecond;
        CurrentSettings().store(pNext);
        return *pNext;
    }
    return *GetMonitorSettingsSnapshot();
}

std::shared_ptr<const MonitorSettings> GetMonitorSettingsSnapshot() {
    return CurrentSettings().load(std::memory_order_acquire);
}

} // namespace nivlor
