// Reverse name look-ups of IPv4 addresses that never hold their caller for
// longer than a set wait. The system's resolver may take many seconds when a
// name server does not answer; the look-up runs on a worker of its own, the
// caller waits for it at most the given time, and answers and failures are
// kept for a while, so an address that keeps coming back costs nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nivlor {

// The host name registered for dwAddress (network byte order) in the system's
// name service, or empty; blocks for as long as the resolver takes.
std::string ResolveHostName(std::uint32_t dwAddress);

struct ReverseLookupLimits {
    // The longest a caller waits for an answer; one that comes later is still kept.
    std::chrono::milliseconds m_wait{2000};
    // How long an answer, a failure or a look-up that ran out is kept.
    std::chrono::seconds m_keep{300};
};

class CReverseLookup {
public:
    using Resolver = std::function<std::string(std::uint32_t dwAddress)>;

    // nMaxEntries bounds the addresses kept; nMaxRunning the look-ups that may
    // run at once (each holds a thread while the resolver blocks).
    explicit CReverseLookup(Resolver fnResolve = &ResolveHostName, std::size_t nMaxEntries = 4096,
                            std::size_t nMaxRunning = 16);
    ~CReverseLookup();
    CReverseLookup(const CReverseLookup&) = delete;
    CReverseLookup& operator=(const CReverseLookup&) = delete;

    // The name of dwAddress, or empty when it has none, when the look-up did
    // not end within limits.m_wait (or did not end before either for an
    // earlier caller), or when too many look-ups are running already.
    std::string LookUp(std::uint32_t dwAddress, const ReverseLookupLimits& limits);

    // Addresses kept now, answers and failures alike.
    std::size_t GetEntryCount() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_pShared;
};

// The process's look-up, made at the first call.
CReverseLookup& GetReverseLookup();

} // namespace nivlor
