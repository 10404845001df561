// Bounds the counter-replies. A datagram's source address is whatever its
// sender claims, so without a bound anyone could make this computer send
// three replies for every ping to a third party of their choice.
#pragma once

#include "analysis/monitor_settings.h"

#include <chrono>
#include <cstdint>
#include <unordered_map>

namespace nivlor {

class CReplyLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // True when a set of replies may go to dwAddress (network byte order) at
    // now, which is then counted: one set per address in the settings' reply
    // window, and no more sets in one second than the settings allow in all.
    bool Allow(std::uint32_t dwAddress, const MonitorSettings& settings,
               Clock::time_point now = Clock::now());

    // Addresses answered within their window, kept to refuse them again.
    std::size_t GetTrackedCount() const { return m_lastAnswered.size(); }
    // Forgets every answer given.
    void Reset();

    // The addresses remembered at most; beyond it new addresses get no answer
    // until the window has let old ones go.
    static constexpr std::size_t kMaxTrackedAddresses = 65536;

private:
    std::unordered_map<std::uint32_t, Clock::time_point> m_lastAnswered;
    Clock::time_point m_secondStart{};
    int m_nSetsThisSecond = 0;
};

// The monitor thread's limiter.
CReplyLimiter& GetReplyLimiter();

} // namespace nivlor
