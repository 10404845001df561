// An event object with the manual-reset semantics of Win32: it stays
// signalled until it is reset, and every waiter sees it. Up to 64 events can
// be waited on together, as with WaitForMultipleObjects.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace nivlor {

inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFF;
inline constexpr std::uint32_t MAXIMUM_WAIT_OBJECTS = 64;

namespace detail {
struct EventWaiter;
}

class CEvent {
public:
    explicit CEvent(bool bInitiallySignalled = false) : m_bSignalled(bInitiallySignalled) {}
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    // Looks without waiting.
    bool IsSignalled() const;
    // True when the event was or became signalled within the time.
    bool Wait(std::chrono::milliseconds timeout) const;

private:
    friend std::uint32_t WaitForMultipleEvents(CEvent* const* apEvents, std::uint32_t nCount,
                                               std::chrono::milliseconds timeout);
    void AddWaiter(detail::EventWaiter* pWaiter);
    void RemoveWaiter(detail::EventWaiter* pWaiter);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    // Changed under m_mutex, read without it by the looks that do not wait.
    std::atomic<bool> m_bSignalled;
    // Waiters of WaitForMultipleEvents, told under m_mutex when the event is set.
    std::vector<detail::EventWaiter*> m_waiters;
};

// Waits until one of the events is signalled or the time has passed.
// Returns WAIT_OBJECT_0 plus the lowest index of a signalled event, WAIT_TIMEOUT,
// or WAIT_FAILED when the list is empty, longer than MAXIMUM_WAIT_OBJECTS or
// holds a null entry. The events must outlive the call.
std::uint32_t WaitForMultipleEvents(CEvent* const* apEvents, std::uint32_t nCount,
                                    std::chrono::milliseconds timeout);

} // namespace nivlor
