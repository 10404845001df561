// The computer's point-to-point links, the stand-in for the dial-up
// connections of Remote Access Service: each link that is up has a pppd
// running that left its pid file ("ppp0.pid", "ppp-NAME.pid") in a run-time
// folder. A link is hung up as poff does it: SIGTERM to its pppd.
#pragma once

#include "platform/proc/process_table.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nivlor {

struct PppLink {
    std::string m_strPidFile;
    ProcessEntry m_pppd;
};

class IPointToPointLinks {
public:
    virtual ~IPointToPointLinks() = default;
    // The links that are up, at most nMax of them. False, with aLinks empty,
    // when they cannot be listed or there are more than nMax.
    virtual bool ListLinks(std::size_t nMax, std::vector<PppLink>& aLinks) = 0;
    // False when the pppd is no longer the one listed or cannot be signalled.
    virtual bool HangUp(const PppLink& link) = 0;
};

// The links whose pid files lie in the given folders. A pid file counts when
// the first line names a running process called "pppd"; a stale file, whose
// process has ended or whose id now belongs to another program, is passed
// over. Several files naming one pppd make one link. A folder that does not
// exist holds no links; one that cannot be read fails the listing.
class CPppdLinks : public IPointToPointLinks {
public:
    explicit CPppdLinks(std::vector<std::string> astrPidFolders);

    bool ListLinks(std::size_t nMax, std::vector<PppLink>& aLinks) override;
    bool HangUp(const PppLink& link) override;

private:
    std::vector<std::string> m_astrPidFolders;
};

} // namespace nivlor
