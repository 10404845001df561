// An event object with the manual-reset semantics of Win32: it stays
// signalled until it is reset, and every waiter sees it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nivlor {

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
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_bSignalled;
};

} // namespace nivlor
