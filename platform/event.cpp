#include "platform/event.h"

#include <algorithm>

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

// Everything under m_mutex: whoever sees the event signalled through a call
// that takes the lock knows Set has returned, and may destroy the event.
void CEvent::Set() {
    std::lock_guard lock(m_mutex);
    m_bSignalled = true;
    // A waiter that has removed itself is never touched.
    for (detail::EventWaiter* pWaiter : m_waiters) {
        std::lock_guard waiterLock(pWaiter->m_mutex);
        pWaiter->m_bNotified = true;
        pWaiter->m_changed.notify_all();
    }
    m_changed.notify_all();
}

void CEvent::Reset() {
    std::lock_guard lock(m_mutex);
    m_bSignalled = false;
}

bool CEvent::IsSignalled() const {
    std::lock_guard lock(m_mutex);
    return m_bSignalled;
}

bool CEvent::Wait(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_bSignalled.load(); });
}

void CEvent::AddWaiter(detail::EventWaiter* pWaiter) {
    std::lock_guard lock(m_mutex);
    m_waiters.push_back(pWaiter);
}

void CEvent::RemoveWaiter(detail::EventWaiter* pWaiter) {
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_waiters.begin(), m_waiters.end(), pWaiter);
    if (it != m_waiters.end())
        m_waiters.erase(it);
}

std::uint32_t WaitForMultipleEvents(CEvent* const* apEvents, std::uint32_t nCount,
                                    std::chrono::milliseconds timeout) {
    if (apEvents == nullptr || nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS)
        return WAIT_FAILED;
    for (std::uint32_t i = 0; i < nCount; ++i) {
        if (apEvents[i] == nullptr)
            return WAIT_FAILED;
    }

    // Looks at the flags without the locks, then takes the lock of the one
    // found, so its Set has returned when this does.
    auto firstSignalled = [&]() -> std::uint32_t {
        for (std::uint32_t i = 0; i < nCount; ++i) {
            if (apEvents[i]->m_bSignalled.load()) {
                std::lock_guard lock(apEvents[i]->m_mutex);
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

    for (std::uint32_t i = 0; i < nCount; ++i)
        apEvents[i]->RemoveWaiter(&waiter);
    if (dwResult == WAIT_TIMEOUT)
        dwResult = firstSignalled();
    return dwResult;
}

} // namespace nivlor
