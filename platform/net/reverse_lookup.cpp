#include "platform/net/reverse_lookup.h"

#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>

namespace nivlor {

using Clock = std::chrono::steady_clock;

std::string ResolveHostName(std::uint32_t dwAddress) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = dwAddress;
    char szHost[NI_MAXHOST] = "";
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, szHost,
                    sizeof szHost, nullptr, 0, NI_NAMEREQD) != 0)
        return "";
    return szHost;
}

// Held by the object and by every running worker, so that a worker whose
// caller gave up long ago still has somewhere to put its answer.
struct CReverseLookup::Shared {
    struct Entry {
        std::string m_strName;
        Clock::time_point m_expires;
        // A worker runs and no caller has given up on it yet.
        bool m_bResolving = false;
    };

    Resolver m_fnResolve;
    std::size_t m_nMaxEntries;
    std::size_t m_nMaxRunning;

    std::mutex m_mutex;
    std::condition_variable m_answered;
    std::unordered_map<std::uint32_t, Entry> m_entries;
    std::size_t m_nRunning = 0;

    // Under the lock: drops what has expired, and while still full the entry
    // that expires first, so that a new address always finds a place.
    void MakeRoom(Clock::time_point now) {
        if (m_entries.size() < m_nMaxEntries)
            return;
        std::erase_if(m_entries, [now](const auto& item) {
            return !item.second.m_bResolving && item.second.m_expires <= now;
        });
        while (m_entries.size() >= m_nMaxEntries) {
            auto oldest = m_entries.begin();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
                if (it->second.m_expires < oldest->second.m_expires)
                    oldest = it;
            m_entries.erase(oldest);
        }
    }

    void Keep(std::uint32_t dwAddress, std::string strName, std::chrono::seconds keep) {
        const Clock::time_point now = Clock::now();
        auto it = m_entries.find(dwAddress);
        if (it == m_entries.end()) {
            MakeRoom(now);
            it = m_entries.emplace(dwAddress, Entry{}).first;
        }
        it->second = Entry{std::move(strName), now + keep, false};
    }
};

CReverseLookup::CReverseLookup(Resolver fnResolve, std::size_t nMaxEntries, std::size_t nMaxRunning)
    : m_pShared(std::make_shared<Shared>()) {
    m_pShared->m_fnResolve = std::move(fnResolve);
    m_pShared->m_nMaxEntries = nMaxEntries > 0 ? nMaxEntries : 1;
    m_pShared->m_nMaxRunning = nMaxRunning > 0 ? nMaxRunning : 1;
}

CReverseLookup::~CReverseLookup() = default;

std::string CReverseLookup::LookUp(std::uint32_t dwAddress, const ReverseLookupLimits& limits) {
    Shared& shared = *m_pShared;
    const Clock::time_point now = Clock::now();
    std::unique_lock lock(shared.m_mutex);
    auto it = shared.m_entries.find(dwAddress);
    if (it != shared.m_entries.end() && !it->second.m_bResolving && it->second.m_expires > now)
        return it->second.m_strName;

    if (it == shared.m_entries.end() || !it->second.m_bResolving) {
        // Under a flood of new addresses the workers run out first: the
        // report goes on without a name rather than waiting for one.
        if (shared.m_nRunning >= shared.m_nMaxRunning)
            return "";
        if (it == shared.m_entries.end()) {
            shared.MakeRoom(now);
            it = shared.m_entries.emplace(dwAddress, Shared::Entry{}).first;
        }
        it->second.m_bResolving = true;
        it->second.m_expires = Clock::time_point::max();
        ++shared.m_nRunning;
        std::thread([pShared = m_pShared, dwAddress, keep = limits.m_keep] {
            std::string strName = pShared->m_fnResolve(dwAddress);
            std::lock_guard workerLock(pShared->m_mutex);
            pShared->Keep(dwAddress, std::move(strName), keep);
            --pShared->m_nRunning;
            pShared->m_answered.notify_all();
        }).detach();
    }

    const auto answered = [&shared, dwAddress] {
        auto found = shared.m_entries.find(dwAddress);
        return found == shared.m_entries.end() || !found->second.m_bResolving;
    };
    if (!shared.m_answered.wait_until(lock, now + limits.m_wait, answered)) {
        // Ran out: the failure is kept, so the next report from this address
        // does not wait again; the worker's late answer replaces it.
        shared.Keep(dwAddress, "", limits.m_keep);
        return "";
    }
    auto found = shared.m_entries.find(dwAddress);
    return found == shared.m_entries.end() ? "" : found->second.m_strName;
}

std::size_t CReverseLookup::GetEntryCount() const {
    std::lock_guard lock(m_pShared->m_mutex);
    return m_pShared->m_entries.size();
}

CReverseLookup& GetReverseLookup() {
    // Never destroyed: a worker may still be waiting for the resolver at exit.
    static CReverseLookup* pLookup = new CReverseLookup;
    return *pLookup;
}

} // namespace nivlor
