#include "platform/net/reverse_lookup.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace nivlor {

using Clock = std::chrono::steady_clock;

namespace {

// Look-ups the process's pool holds for a worker: a report thread starts the
// look-up of each report as it queues the report, so a burst of reports from
// new addresses queues as many look-ups.
constexpr std::size_t kProcessQueuedLookUps = 1024;

} // namespace

ResolvedName ResolveHostName(std::uint32_t dwAddress) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = dwAddress;
    char szHost[NI_MAXHOST] = "";
    const int nResult = getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address,
                                    szHost, sizeof szHost, nullptr, 0, NI_NAMEREQD);
    if (nResult == 0)
        return {szHost};
    // EAI_NONAME: the service answered that there is no name. The others:
    // no answer in time, no server reached, a server failure.
    return {"", nResult == EAI_AGAIN || nResult == EAI_FAIL};
}

// One look-up of an address, queued or running, shared by everyone waiting
// for it. Its fields are guarded by the pool's lock.
struct CReverseLookup::Flight {
    std::uint32_t m_dwAddress = 0;
    std::chrono::seconds m_keep{0};
    bool m_bDone = false;
    std::string m_strName;
};

// Held by the object and by every worker, so that a worker still inside the
// resolver when the object goes has somewhere to put its answer.
struct CReverseLookup::Shared {
    enum class WorkerState { Waiting, Resolving, Ended };

    // Kept answers in order of storing: as answers are all kept for the one
    // time the settings give, that is also their order of expiry, so what has
    // expired and what is oldest are both at the front.
    struct Stored {
        std::uint32_t m_dwAddress;
        Clock::time_point m_expires;
    };
    using StoredList = std::list<Stored>;
    struct Kept {
        std::string m_strName;
        StoredList::iterator m_position;
    };

    Resolver m_fnResolve;
    std::size_t m_nMaxEntries = 1;
    std::size_t m_nMaxQueued = 0;
    std::chrono::milliseconds m_serviceRest{0};
    // Until then new look-ups are not started: the name service failed.
    Clock::time_point m_serviceRestsUntil{};

    mutable std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_answered;
    std::condition_variable m_ended;
    bool m_bStopping = false;

    std::unordered_map<std::uint32_t, Kept> m_kept;
    StoredList m_order;

    std::unordered_map<std::uint32_t, std::shared_ptr<Flight>> m_flights;
    std::deque<std::shared_ptr<Flight>> m_queue;

    std::vector<std::thread> m_workers;
    std::vector<WorkerState> m_workerStates;

    // Under the lock: the kept name of dwAddress, or null when none is kept
    // or it has expired (and is then dropped).
    const std::string* FindKept(std::uint32_t dwAddress, Clock::time_point now) {
        auto it = m_kept.find(dwAddress);
        if (it == m_kept.end())
            return nullptr;
        if (it->second.m_position->m_expires > now)
            return &it->second.m_strName;
        m_order.erase(it->second.m_position);
        m_kept.erase(it);
        return nullptr;
    }

    // Under the lock: keeps strName for dwAddress until now + keep, in place
    // of what was kept for it; a new address takes the oldest entry's place
    // when the cache is full.
    void Keep(std::uint32_t dwAddress, std::string strName, std::chrono::seconds keep,
              Clock::time_point now) {
        auto it = m_kept.find(dwAddress);
        if (keep <= std::chrono::seconds::zero()) {
            // Kept for no time: nothing to keep, and what was kept is stale.
            if (it != m_kept.end()) {
                m_order.erase(it->second.m_position);
                m_kept.erase(it);
            }
            return;
        }
        const Clock::time_point expires = now + keep;
        if (it != m_kept.end()) {
            it->second.m_strName = std::move(strName);
            it->second.m_position->m_expires = expires;
            m_order.splice(m_order.end(), m_order, it->second.m_position);
            return;
        }
        while (!m_order.empty() && m_order.front().m_expires <= now) {
            m_kept.erase(m_order.front().m_dwAddress);
            m_order.pop_front();
        }
        if (m_kept.size() >= m_nMaxEntries) {
            // The oldest entry's nodes are reused, so a full cache allocates none.
            auto node = m_kept.extract(m_order.front().m_dwAddress);
            m_order.front() = Stored{dwAddress, expires};
            m_order.splice(m_order.end(), m_order, m_order.begin());
            node.key() = dwAddress;
            node.mapped() = Kept{std::move(strName), std::prev(m_order.end())};
            m_kept.insert(std::move(node));
            return;
        }
        m_order.push_back(Stored{dwAddress, expires});
        m_kept.emplace(dwAddress, Kept{std::move(strName), std::prev(m_order.end())});
    }

    void Work(std::size_t nWorker) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return m_bStopping || !m_queue.empty(); });
            if (m_bStopping)
                break;
            std::shared_ptr<Flight> pFlight = std::move(m_queue.front());
            m_queue.pop_front();
            m_workerStates[nWorker] = WorkerState::Resolving;
            lock.unlock();
            ResolvedName resolved;
            try {
                resolved = m_fnResolve(pFlight->m_dwAddress);
            } catch (...) {
                // A resolver that fails loudly has found no name.
            }
            std::string strName = std::move(resolved.m_strName);
            lock.lock();
            if (resolved.m_bServiceFailed)
                m_serviceRestsUntil = Clock::now() + m_serviceRest;
            m_workerStates[nWorker] = WorkerState::Waiting;
            pFlight->m_bDone = true;
            pFlight->m_strName = strName;
            auto it = m_flights.find(pFlight->m_dwAddress);
            if (it != m_flights.end() && it->second == pFlight)
                m_flights.erase(it);
            Keep(pFlight->m_dwAddress, std::move(strName), pFlight->m_keep, Clock::now());
            m_answered.notify_all();
        }
        m_workerStates[nWorker] = WorkerState::Ended;
        m_ended.notify_all();
    }
};

CReverseLookup::CReverseLookup(Resolver fnResolve, std::size_t nMaxEntries, std::size_t nWorkers,
                               std::size_t nMaxQueued, std::chrono::milliseconds serviceRest)
    : m_pShared(std::make_shared<Shared>()) {
    Shared& shared = *m_pShared;
    shared.m_fnResolve = std::move(fnResolve);
    shared.m_serviceRest = serviceRest;
    shared.m_nMaxEntries = nMaxEntries > 0 ? nMaxEntries : 1;
    shared.m_nMaxQueued = nMaxQueued;
    shared.m_kept.reserve(shared.m_nMaxEntries);
    const std::size_t nWanted = nWorkers > 0 ? nWorkers : 1;
    shared.m_workerStates.assign(nWanted, Shared::WorkerState::Waiting);
    shared.m_workers.reserve(nWanted);
    for (std::size_t n = 0; n < nWanted; ++n) {
        try {
            shared.m_workers.emplace_back([pShared = m_pShared, n] { pShared->Work(n); });
        } catch (const std::system_error&) {
            // Out of threads: the pool runs with those it has, and with none
            // every look-up finds it full.
            std::lock_guard lock(shared.m_mutex);
            shared.m_workerStates.resize(n);
            break;
        }
    }
}

CReverseLookup::~CReverseLookup() {
    Shared& shared = *m_pShared;
    std::vector<bool> ended;
    {
        std::unique_lock lock(shared.m_mutex);
        shared.m_bStopping = true;
        shared.m_queue.clear();
        shared.m_flights.clear();
        shared.m_work.notify_all();
        // A resolver cannot be interrupted: a worker inside one is let go and
        // ends once it returns, holding the shared state until then.
        shared.m_ended.wait(lock, [&shared] {
            for (Shared::WorkerState state : shared.m_workerStates)
                if (state == Shared::WorkerState::Waiting)
                    return false;
            return true;
        });
        for (Shared::WorkerState state : shared.m_workerStates)
            ended.push_back(state == Shared::WorkerState::Ended);
    }
    for (std::size_t n = 0; n < shared.m_workers.size(); ++n) {
        if (ended[n])
            shared.m_workers[n].join();
        else
            shared.m_workers[n].detach();
    }
}

CReverseLookup::Ticket CReverseLookup::Begin(std::uint32_t dwAddress,
                                             const ReverseLookupLimits& limits) {
    Shared& shared = *m_pShared;
    const Clock::time_point now = Clock::now();
    Ticket ticket;
    ticket.m_deadline = now + limits.m_wait;
    ticket.m_keep = limits.m_keep;
    {
        std::lock_guard lock(shared.m_mutex);
        if (const std::string* pName = shared.FindKept(dwAddress, now)) {
            ticket.m_strName = *pName;
            return ticket;
        }
        auto running = shared.m_flights.find(dwAddress);
        if (running != shared.m_flights.end()) {
            ticket.m_pFlight = running->second;
            return ticket;
        }
        // Under a flood of new addresses the pool fills first: the report goes
        // on without a name rather than waiting for one. So it does while the
        // name service rests.
        if (shared.m_flights.size() >= shared.m_workerStates.size() + shared.m_nMaxQueued ||
            now < shared.m_serviceRestsUntil)
            return ticket;
        auto pFlight = std::make_shared<Flight>();
        pFlight->m_dwAddress = dwAddress;
        pFlight->m_keep = limits.m_keep;
        shared.m_flights.emplace(dwAddress, pFlight);
        shared.m_queue.push_back(pFlight);
        ticket.m_pFlight = std::move(pFlight);
    }
    shared.m_work.notify_one();
    return ticket;
}

std::string CReverseLookup::Await(const Ticket& ticket) {
    if (!ticket.m_pFlight)
        return ticket.m_strName;
    Shared& shared = *m_pShared;
    const Flight& flight = *ticket.m_pFlight;
    std::unique_lock lock(shared.m_mutex);
    if (shared.m_answered.wait_until(lock, ticket.m_deadline, [&flight] { return flight.m_bDone; }))
        return flight.m_strName;
    // Ran out: the failure is kept, so the next report from this address
    // does not wait again; the worker's late answer replaces it.
    const Clock::time_point now = Clock::now();
    if (!shared.FindKept(flight.m_dwAddress, now))
        shared.Keep(flight.m_dwAddress, "", ticket.m_keep, now);
    return "";
}

std::string CReverseLookup::LookUp(std::uint32_t dwAddress, const ReverseLookupLimits& limits) {
    return Await(Begin(dwAddress, limits));
}

std::size_t CReverseLookup::GetEntryCount() const {
    std::lock_guard lock(m_pShared->m_mutex);
    return m_pShared->m_kept.size();
}

CReverseLookup& GetReverseLookup() {
    // Never destroyed: a worker may still be waiting for the resolver at exit.
    static CReverseLookup* pLookup =
        new CReverseLookup(&ResolveHostName, 4096, 16, kProcessQueuedLookUps);
    return *pLookup;
}

} // namespace nivlor
