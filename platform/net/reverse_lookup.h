// Reverse name look-ups of IPv4 addresses that never hold their caller for
// longer than a set wait. The system's resolver may take many seconds when a
// name server does not answer, so look-ups run on a small fixed pool of
// workers fed by a bounded queue; one that finds both full gets no name at
// once. A look-up starts at Begin and its wait counts from there, so a caller
// that starts many before it waits for any waits about one wait in all.
// Answers and failures, late answers too, are kept for a while in a bounded
// cache that makes room in constant time, so an address that keeps coming
// back costs nothing. When the name service itself fails (no name server
// reached, none answering), new look-ups rest for a while, as resolvers keep
// a server failure: a flood of new addresses then costs no resolver work.
// Destruction never waits for a resolver that blocks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace nivlor {

// What one look-up found: the name, or empty; and whether the name service
// itself failed, rather than having no name for the address.
struct ResolvedName {
    ResolvedName(std::string strName = {}, bool bServiceFailed = false)
        : m_strName(std::move(strName)), m_bServiceFailed(bServiceFailed) {}
    std::string m_strName;
    bool m_bServiceFailed;
};

// The host name registered for dwAddress (network byte order) in the system's
// name service, or empty; blocks for as long as the resolver takes.
ResolvedName ResolveHostName(std::uint32_t dwAddress);

// How long new look-ups rest after the name service failed.
inline constexpr std::chrono::milliseconds kNameServiceRest{1000};

struct ReverseLookupLimits {
    // The longest a caller waits for an answer, counted from Begin; one that
    // comes later is still kept.
    std::chrono::milliseconds m_wait{2000};
    // How long an answer, a failure or a look-up that ran out is kept.
    std::chrono::seconds m_keep{300};
};

class CReverseLookup {
    struct Flight;
    struct Shared;

public:
    using Resolver = std::function<ResolvedName(std::uint32_t dwAddress)>;

    // One caller's claim on a look-up: the answer if it was known at once,
    // else the look-up under way and the time after which its caller stops
    // waiting for it.
    class Ticket {
    public:
        Ticket() = default;
        std::chrono::steady_clock::time_point GetDeadline() const { return m_deadline; }

    private:
        friend class CReverseLookup;

        std::chrono::steady_clock::time_point m_deadline{};
        std::chrono::seconds m_keep{0};
        std::string m_strName;
        std::shared_ptr<Flight> m_pFlight;
    };

    // nMaxEntries bounds the addresses kept; nWorkers the look-ups that run at
    // once (each holds a worker while the resolver blocks); nMaxQueued those
    // that may wait for a worker beyond them.
    explicit CReverseLookup(Resolver fnResolve = &ResolveHostName, std::size_t nMaxEntries = 4096,
                            std::size_t nWorkers = 16, std::size_t nMaxQueued = 0,
                            std::chrono::milliseconds serviceRest = kNameServiceRest);
    // Idle workers are joined; one inside the resolver is left to end on its own.
    ~CReverseLookup();
    CReverseLookup(const CReverseLookup&) = delete;
    CReverseLookup& operator=(const CReverseLookup&) = delete;

    // Starts the look-up of dwAddress, or joins the one under way, or takes the
    // kept answer; the ticket's deadline is now + limits.m_wait. When every
    // worker is busy and the queue full, or the name service rests after a
    // failure, the ticket holds no name at once and nothing is kept, so a
    // later look-up tries again.
    Ticket Begin(std::uint32_t dwAddress, const ReverseLookupLimits& limits);

    // The name the ticket's look-up found, or empty when it has none or did
    // not end by the deadline; never waits past the deadline. A look-up that
    // ran out is kept as a failure until its late answer replaces it.
    std::string Await(const Ticket& ticket);

    // Begin and Await in one.
    std::string LookUp(std::uint32_t dwAddress, const ReverseLookupLimits& limits);

    // Addresses kept now, answers and failures alike.
    std::size_t GetEntryCount() const;

private:
    std::shared_ptr<Shared> m_pShared;
};

// The process's look-up, made at the first call; it is never destroyed, so
// process exit does not wait for a resolver that blocks.
CReverseLookup& GetReverseLookup();

} // namespace nivlor
