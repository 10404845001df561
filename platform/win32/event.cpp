#include "platform/win32/event.h"

#include <algorithm>
#include <thread>

namespace nivlor {

namespace detail {
// One call of WaitForMultipleEvents: every event it waits on holds a pointer to
// it while the call lasts.
struct EventWaiter {
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bNotified = false;
};
} // namespace detail

// The bit and the sleeper count change in one step, so a sleeper that
// registers either sees the bit or is seen by Set. A Set that finds no
// sleeper touches the event no more after that step; one that finds some
// counts itself as a teller until it has told them, and the last thing it
// touches is that count.
void CEvent::Set() {
    std::uint32_t nState = m_nState.load(std::memory_order_relaxed);
    std::uint32_t nNew;
    do {
        nNew = nState | kSignalled;
        if (nState & kSleeperMask)
            nNew += kTeller;
    } while (!m_nState.compare_exchange_weak(nState, nNew, std::memory_order_acq_rel,
                                             std::memory_order_relaxed));
    if ((nState & kSleeperMask) == 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        // A waiter that has removed itself is never touched.
        for (detail::EventWaiter* pWaiter : m_waiters) {
            std::lock_guard waiterLock(pWaiter->m_mutex);
            pWaiter->m_bNotified = true;
            pWaiter->m_changed.notify_all();
        }
        m_changed.notify_all();
    }
    m_nState.fetch_sub(kTeller, std::memory_order_release);
}

void CEvent::Reset() {
    // An event that is not signalled is left as it is: no locked instruction.
    if (m_nState.load(std::memory_order_relaxed) & kSignalled)
        m_nState.fetch_and(~kSignalled, std::memory_order_acq_rel);
}

// A teller holds m_mutex only briefly and never waits for anything that
// waits here, so this ends as soon as it has told its sleepers.
std::uint32_t CEvent::SettledState() const {
    std::uint32_t nState = m_nState.load(std::memory_order_acquire);
    while (nState & kTellerMask) {
        std::this_thread::yield();
        nState = m_nState.load(std::memory_order_acquire);
    }
    return nState;
}

bool CEvent::IsSignalled() const {
    return (SettledState() & kSignalled) != 0;
}

bool CEvent::Wait(std::chrono::milliseconds timeout) const {
    if (IsSignalled())
        return true;
    if (timeout.count() <= 0)
        return false;
    bool bSignalled;
    {
        std::unique_lock lock(m_mutex);
        // Registered under the lock, so a Set that sees the sleeper cannot
        // tell it before it sleeps.
        m_nState.fetch_add(kSleeper, std::memory_order_acq_rel);
        bSignalled = m_changed.wait_for(lock, timeout, [this] {
            return (m_nState.load(std::memory_order_acquire) & kSignalled) != 0;
        });
        m_nState.fetch_sub(kSleeper, std::memory_order_acq_rel);
    }
    SettledState();
    return bSignalled;
}

void CEvent::AddWaiter(detail::EventWaiter* pWaiter) {
    std::lock_guard lock(m_mutex);
    m_waiters.push_back(pWaiter);
    m_nState.fetch_add(kSleeper, std::memory_order_acq_rel);
}

void CEvent::RemoveWaiter(detail::EventWaiter* pWaiter) {
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_waiters.begin(), m_waiters.end(), pWaiter);
    if (it != m_waiters.end()) {
        m_waiters.erase(it);
        m_nState.fetch_sub(kSleeper, std::memory_order_acq_rel);
    }
}

std::uint32_t WaitForMultipleEvents(CEvent* const* apEvents, std::uint32_t nCount,
                                    std::chrono::milliseconds timeout) {
    if (apEvents == nullptr || nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS)
        return WAIT_FAILED;
    for (std::uint32_t i = 0; i < nCount; ++i) {
        if (apEvents[i] == nullptr)
            return WAIT_FAILED;
    }

    auto firstSignalled = [&]() -> std::uint32_t {
        for (std::uint32_t i = 0; i < nCount; ++i) {
            if (apEvents[i]->m_nState.load(std::memory_order_acquire) & CEvent::kSignalled) {
                // Its Set has finished when this returns, so the caller may free it.
                apEvents[i]->SettledState();
                return WAIT_OBJECT_0 + i;
            }
        }
        return WAIT_TIMEOUT;
    };

    // Under load one is signalled already: no need to register with all of them.
    std::uint32_t dwResult = firstSignalled();
    if (dwResult != WAIT_TIMEOUT || timeout.count() <= 0)
        return dwResult;

    detail::EventWaiter waiter;
    for (std::uint32_t i = 0; i < nCount; ++i)
        apEvents[i]->AddWaiter(&waiter);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each pass either finds a signalled event or sleeps until one is set or
    // the deadline passes; a Set between the scan and the sleep leaves
    // m_bNotified true, so it is never missed.
    for (;;) {
        {
            std::lock_guard lock(waiter.m_mutex);
            waiter.m_bNotified = false;
        }
        dwResult = firstSignalled();
        if (dwResult != WAIT_TIMEOUT)
            break;
        std::unique_lock lock(waiter.m_mutex);
        if (!waiter.m_changed.wait_until(lock, deadline, [&] { return waiter.m_bNotified; }))
            break;
    }

    // Once removed under an event's lock, no Set of it touches the waiter;
    // the events themselves are left only when their Set calls are done.
    for (std::uint32_t i = 0; i < nCount; ++i)
        apEvents[i]->RemoveWaiter(&waiter);
    for (std::uint32_t i = 0; i < nCount; ++i)
        apEvents[i]->SettledState();
    if (dwResult == WAIT_TIMEOUT)
        dwResult = firstSignalled();
    return dwResult;
}

} // namespace nivlor
