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

// Set, Reset and the looks that do not wait take no lock and make no system
// call while nobody sleeps on the event. Whoever has seen the event
// signalled (or unsignalled) through any call may destroy it: a Set that is
// still telling sleepers is waited for first.
class CEvent {
public:
    explicit CEvent(bool bInitiallySignalled = false)
        : m_nState(bInitiallySignalled ? kSignalled : 0) {}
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
    // m_nState: the signalled bit, the count of sleepers registered, and the
    // count of Set calls still telling them.
    static constexpr std::uint32_t kSignalled = 1;
    static constexpr std::uint32_t kSleeper = 1u << 1;
    static constexpr std::uint32_t kSleeperMask = 0x7FFFu << 1;
    static constexpr std::uint32_t kTeller = 1u << 16;
    static constexpr std::uint32_t kTellerMask = 0xFFFFu << 16;

    // The state once no Set is telling sleepers any more.
    std::uint32_t SettledState() const;
    void AddWaiter(detail::EventWaiter* pWaiter);
    void RemoveWaiter(detail::EventWaiter* pWaiter);

    mutable std::atomic<std::uint32_t> m_nState;
    // Guards the sleepers: m_waiters and the waits on m_changed.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    // Waiters of WaitForMultipleEvents, told under m_mutex when the event is set.
    std::vector<detail::EventWaiter*> m_waiters;
};

// Waits until one of the events is signalled or the time has passed.
// Returns WAIT_OBJECT_0 plus the lowest index of a signalled event, WAIT_TIMEOUT,
// or WAIT_FAILED when the list is empty, longer than MAXIMUM_WAIT_OBJECTS or
// holds a null entry. The events must outlive the call. When one is
// signalled already it returns without a lock or a system call.
std::uint32_t WaitForMultipleEvents(CEvent* const* apEvents, std::uint32_t nCount,
                                    std::chrono::milliseconds timeout);

} // namespace nivlor
