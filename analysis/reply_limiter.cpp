/*
 * Decides whether a set of replies may go to an address, by two tests, each off when its setting
 * is 0 or less. The address's own window comes first, then the count for the running second. Only
 * a call that passes both stores its time and raises the count, so a refusal never lengthens an
 * address's wait.
 */
#include "analysis/reply_limiter.h"

#include <iterator>

namespace nivlor {

bool CReplyLimiter::Allow(std::uint32_t dwAddress, const MonitorSettings& settings,
                          Clock::time_point now) {
    const std::chrono::seconds window(settings.m_nReplyWindow);
    if (settings.m_nReplyWindow > 0) {
        auto found = m_lastAnswered.find(dwAddress);
        if (found != m_lastAnswered.end() && now - found->second < window)
            return false;
    }
    if (settings.m_nRepliesPerSecond > 0) {
        if (now - m_secondStart >= std::chrono::seconds(1)) {
            m_secondStart = now;
            m_nSetsThisSecond = 0;
        }
        if (m_nSetsThisSecond >= settings.m_nRepliesPerSecond)
            return false;
    }
    if (settings.m_nReplyWindow > 0) {
        // Expired entries are swept out only when the map is full, so an ordinary call doesn't pay
        // for a walk over it.
        if (m_lastAnswered.size() >= kMaxTrackedAddresses)
            std::erase_if(m_lastAnswered,
                          [&](const auto& item) { return now - item.second >= window; });
        if (m_lastAnswered.size() >= kMaxTrackedAddresses &&
            m_lastAnswered.find(dwAddress) == m_lastAnswered.end())
            return false;
        m_lastAnswered[dwAddress] = now;
    }
    ++m_nSetsThisSecond;
    return true;
}

void CReplyLimiter::Reset() {
    m_lastAnswered.clear();
    m_secondStart = {};
    m_nSetsThisSecond = 0;
}

CReplyLimiter& GetReplyLimiter() {
    static CReplyLimiter limiter;
    return limiter;
}

} // namespace nivlor
