/*
 * Checks CReplyLimiter::Allow at times counted from one start point and passed in, so nothing here
 * sleeps. A table drives the window per address, the rate over the addresses together, both at
 * once and neither; a second test fills the limiter to kMaxTrackedAddresses and shows when room
 * returns. A limiter's earlier answers decide its later ones, so a fresh one is built for each
 * case.
 */
#include "analysis/reply_limiter.h"

#include <gtest/gtest.h>
#include <vector>

namespace nivlor {
namespace {

using namespace std::chrono_literals;

struct Ask {
    std::uint32_t m_dwAddress;
    std::chrono::milliseconds m_at;
    bool m_bAllowed;
};

struct LimitCase {
    const char* m_pszName;
    // In seconds: with 10, address 1 is refused at 9999 ms and allowed at 10000 ms. 0 switches the
    // bound off.
    int m_nReplyWindow;
    int m_nRepliesPerSecond;
    std::vector<Ask> m_asks;
};

TEST(ReplyLimiterTest, OneSetPerAddressInItsWindowAndBoundedSetsPerSecond) {
    // In "both", address 1 is refused at 2000 ms by its window alone. That refusal uses up none of
    // the rate of 1, so address 3 is still allowed at the same 2000 ms.
    const LimitCase aCases[] = {
        {"window alone",
         10,
         0,
         {{1, 0ms, true},
          {1, 9999ms, false},
          {1, 10000ms, true},
          {2, 1ms, true},
          {2, 5000ms, false}}},
        {"rate alone",
         0,
         2,
         {{1, 0ms, true},
          {1, 1ms, true},
          {2, 2ms, false},
          {3, 1000ms, true},
          {3, 1001ms, true},
          {4, 1002ms, false}}},
        // A refused address is not remembered, so it is answered once the rate allows.
        {"both",
         10,
         1,
         {{1, 0ms, true},
          {2, 10ms, false},
          {2, 1000ms, true},
          {1, 2000ms, false},
          {3, 2000ms, true}}},
        {"no bound", 0, 0, {{1, 0ms, true}, {1, 0ms, true}, {1, 0ms, true}}},
    };
    for (const LimitCase& limitCase : aCases) {
        SCOPED_TRACE(limitCase.m_pszName);
        MonitorSettings settings;
        settings.m_nReplyWindow = limitCase.m_nReplyWindow;
        settings.m_nRepliesPerSecond = limitCase.m_nRepliesPerSecond;
        CReplyLimiter limiter;
        const CReplyLimiter::Clock::time_point start = CReplyLimiter::Clock::now();
        for (const Ask& ask : limitCase.m_asks)
            EXPECT_EQ(limiter.Allow(ask.m_dwAddress, settings, start + ask.m_at), ask.m_bAllowed)
                << "address " << ask.m_dwAddress << " at " << ask.m_at.count() << " ms";
    }
}

TEST(ReplyLimiterTest, AddressesOutOfTheirWindowMakeRoomForNewOnes) {
    MonitorSettings settings;
    settings.m_nReplyWindow = 10;
    settings.m_nRepliesPerSecond = 0;
    CReplyLimiter limiter;
    const CReplyLimiter::Clock::time_point start = CReplyLimiter::Clock::now();
    for (std::uint32_t n = 0; n < CReplyLimiter::kMaxTrackedAddresses; ++n)
        ASSERT_TRUE(limiter.Allow(n, settings, start));
    // Full, and every address still in its window: a new one gets no answer.
    EXPECT_FALSE(limiter.Allow(0xFFFFFFFF, settings, start + 1s));
    // Once their window has passed the old ones go.
    EXPECT_TRUE(limiter.Allow(0xFFFFFFFF, settings, start + 10s));
    // The one allowed ask cleared out the whole expired table rather than a single place, so just
    // the new address is left.
    EXPECT_EQ(limiter.GetTrackedCount(), 1u);
}

} // namespace
} // namespace nivlor
