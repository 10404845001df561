#include "analysis/monitor_settings.h"

#include "settings/profile.h"
#include "settings/profile_list.h"
#include "settings/settings.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <mutex>
#include <string>

namespace nivlor {

namespace {

static_assert(kSafePortCount <= kMaxSafePorts, "every stored safe port must fit the snapshot");

// Every snapshot published, the current one last. Reloads come a few times
// per run (start-up, the Options applied, the end of capture), so the old
// ones are kept rather than freed: a reader's reference can never dangle.
// Reloads build the next one from the current under g_reloadMutex, so two
// reloads never lose a change.
std::mutex g_reloadMutex;
std::deque<MonitorSettings> g_published(1);
std::atomic<const MonitorSettings*> g_pCurrent{&g_published.front()};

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

} // namespace

MonitorSettings GetMonitorSettings(bool bReload) {
    if (bReload) {
        // The profile is read before the lock is taken, so a slow registry
        // never holds up another reload.
        const int nAnswerMode =
            GetProfileInt(kSectionAdvanced, kKeyAnswerMode, kDefaultAnswerModeMonitorLoader);
        const int nReplyWindow = GetProfileIntInRange(kSectionAdvanced, kKeyReplyWindow,
                                                      kDefaultReplyWindow, 0, INT_MAX);
        const int nRepliesPerSecond = GetProfileIntInRange(kSectionAdvanced, kKeyRepliesPerSecond,
                                                           kDefaultRepliesPerSecond, 0, INT_MAX);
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
        MonitorSettings& next = g_published.emplace_back(g_published.back());
        // Values other than 0, 1 and 2 keep the mode in force.
        if (nAnswerMode >= 0 && nAnswerMode <= 2)
            next.m_nAnswerMode = nAnswerMode;
        std::copy(std::begin(anSafePorts), std::end(anSafePorts), next.m_anSafePorts);
        next.m_nReplyWindow = nReplyWindow;
        next.m_nRepliesPerSecond = nRepliesPerSecond;
        g_pCurrent.store(&next, std::memory_order_release);
        return next;
    }
    return GetMonitorSettingsSnapshot();
}

const MonitorSettings& GetMonitorSettingsSnapshot() {
    return *g_pCurrent.load(std::memory_order_acquire);
}

} // namespace nivlor
