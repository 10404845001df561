/*
 * Checks events that one thread sets and another waits on, singly or in a list of up to 64. The
 * list tests share a fixture that owns 64 events and passes their raw pointers to the multiple
 * wait, which answers with a position, a timeout or a failure. The lifetime tests pair a setter
 * thread with a waiting one, and free or reuse the event right after it was seen signalled. An
 * event stays signalled after a wait, so tests that reuse one reset it first.
 */
#include "platform/win32/event.h"

#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

namespace nivlor {
namespace {

using namespace std::chrono_literals;

class WaitForEventsTest : public ::testing::Test {
protected:
    WaitForEventsTest() {
        for (auto& pEvent : m_events)
            pEvent = std::make_unique<CEvent>();
        for (size_t i = 0; i < m_events.size(); ++i)
            m_apEvents[i] = m_events[i].get();
    }
    std::uint32_t Wait(std::chrono::milliseconds timeout) {
        return WaitForMultipleEvents(m_apEvents.data(), 64, timeout);
    }

    std::array<std::unique_ptr<CEvent>, 64> m_events;
    // Borrowed pointers into m_events, so a test can put a null here without losing the event.
    std::array<CEvent*, 64> m_apEvents{};
};

TEST_F(WaitForEventsTest, GivesTheLowestSignalledPosition) {
    struct Case {
        std::vector<int> m_signalled;
        std::vector<int> m_reset;
        std::uint32_t m_dwExpected;
    };
    // When several are signalled the lowest position wins, whatever the order of setting: {60, 7,
    // 3} gives 3. A reset one no longer counts, so {2, 9} with 2 reset gives 9.
    const Case cases[] = {
        {{}, {}, WAIT_TIMEOUT},
        {{63}, {}, WAIT_OBJECT_0 + 63},
        {{60, 7, 3}, {}, WAIT_OBJECT_0 + 3},
        {{0, 1}, {}, WAIT_OBJECT_0},
        {{2, 9}, {2}, WAIT_OBJECT_0 + 9},
        {{5}, {5}, WAIT_TIMEOUT},
    };
    for (const Case& row : cases) {
        // The rows share the events. Without this, event 0 from the row {0, 1} would still win in
        // the row {2, 9}.
        for (CEvent* pEvent : m_apEvents)
            pEvent->Reset();
        for (int n : row.m_signalled)
            m_apEvents[n]->Set();
        for (int n : row.m_reset)
            m_apEvents[n]->Reset();
        EXPECT_EQ(Wait(10ms), row.m_dwExpected) << ::testing::PrintToString(row.m_signalled);
    }
}

TEST_F(WaitForEventsTest, WakesWhenAnEventIsSetDuringTheWait) {
    std::thread setter([this] {
        std::this_thread::sleep_for(20ms);
        m_apEvents[41]->Set();
    });
    // The long timeout only bounds a failure; a wait that works ends about 20 ms in.
    EXPECT_EQ(Wait(10s), WAIT_OBJECT_0 + 41);
    setter.join();
    // The wait left nothing behind in the events: a later Set still works alone.
    m_apEvents[41]->Reset();
    m_apEvents[12]->Set();
    EXPECT_EQ(Wait(0ms), WAIT_OBJECT_0 + 12);
}

TEST_F(WaitForEventsTest, RefusesListsItCannotWaitOn) {
    std::array<CEvent*, 65> apTooMany{};
    apTooMany.fill(m_apEvents[0]);
    // With this event set, a list wrongly accepted would report position 0 instead of timing out,
    // so a failure result can only mean refusal.
    m_apEvents[0]->Set();
    EXPECT_EQ(WaitForMultipleEvents(m_apEvents.data(), 0, 10ms), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleEvents(apTooMany.data(), 65, 10ms), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleEvents(nullptr, 1, 10ms), WAIT_FAILED);
    // One null entry fails the whole wait, even though position 0 is signalled.
    m_apEvents[30] = nullptr;
    EXPECT_EQ(Wait(10ms), WAIT_FAILED);
}

// Whoever has seen the event signalled may free it at once, while the
// thread that set it may still be telling sleepers; the sanitizers catch a
// Set that touches it after that.
TEST(EventLifetimeTest, AnEventSeenSignalledCanBeFreedAtOnce) {
    enum Look { kWait, kWaitForMultiple, kPoll };
    for (Look nLook : {kWait, kWaitForMultiple, kPoll}) {
        for (int nRound = 0; nRound < 300; ++nRound) {
            auto pEvent = std::make_unique<CEvent>();
            // The setter gets the bare pointer because this thread may reset pEvent while Set is
            // still returning.
            CEvent* pRaw = pEvent.get();
            std::thread setter([pRaw, nRound] {
                // Sometimes before the look sleeps, sometimes after.
                if (nRound % 2)
                    std::this_thread::sleep_for(50us);
                pRaw->Set();
            });
            bool bSeen = false;
            switch (nLook) {
            case kWait:
                bSeen = pEvent->Wait(10s);
                break;
            case kWaitForMultiple:
                bSeen = WaitForMultipleEvents(&pRaw, 1, 10s) == WAIT_OBJECT_0;
                break;
            case kPoll: {
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (!bSeen && std::chrono::steady_clock::now() < deadline)
                    bSeen = pEvent->IsSignalled();
                break;
            }
            }
            // Freed before the join on purpose, to overlap with the end of Set. If the signal was
            // not seen, the event stays alive until the setter has finished with it.
            if (bSeen)
                pEvent.reset();
            setter.join();
            // Asserted only after the join: a failed assertion returns from the test, and
            // destroying a joinable thread ends the program.
            ASSERT_TRUE(bSeen) << nLook << " " << nRound;
        }
    }
}

TEST(EventLifetimeTest, ResetAndSetAgainWakeANewWait) {
    CEvent event;
    for (int nRound = 0; nRound < 50; ++nRound) {
        event.Reset();
        EXPECT_FALSE(event.IsSignalled());
        EXPECT_FALSE(event.Wait(0ms));
        std::thread setter([&] {
            std::this_thread::sleep_for(1ms);
            event.Set();
        });
        EXPECT_TRUE(event.Wait(10s)) << nRound;
        setter.join();
        EXPECT_TRUE(event.IsSignalled());
    }
}

} // namespace
} // namespace nivlor
