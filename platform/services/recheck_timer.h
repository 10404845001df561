// When a value taken from the system (the host name, whether the journal
// listens, the time zone) is due to be taken again: at most once a period,
// so that a flood of reports does not pay a system call each for something
// that almost never changes. Not thread-safe: the caller's lock guards it
// together with the value it keeps.
#pragma once

#include <chrono>
#include <optional>

namespace nivlor {

class CRecheckTimer {
public:
    using Clock = std::chrono::steady_clock;

    explicit CRecheckTimer(Clock::duration period = std::chrono::seconds(1)) : m_period(period) {}

    // True at the first call and then once a period.
    bool IsDue(Clock::time_point now = Clock::now()) {
        if (m_nextLook && now < *m_nextLook)
            return false;
        m_nextLook = now + m_period;
        return true;
    }

private:
    Clock::duration m_period;
    std::optional<Clock::time_point> m_nextLook;
};

} // namespace nivlor
