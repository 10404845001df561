#include "platform/event.h"

namespace nivlor {

void CEvent::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_bSignalled = true;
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
    return m_changed.wait_for(lock, timeout, [this] { return m_bSignalled; });
}

} // namespace nivlor
