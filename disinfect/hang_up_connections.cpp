/*
 * Finds the point-to-point links through pid folders taken from the settings and hangs them up in
 * turn; the loop works on an interface, so it accepts other sources of links.
 */
#include "disinfect/hang_up_connections.h"

#include "settings/profile.h"
#include "settings/settings.h"

#include <string>
#include <vector>

namespace nivlor {

namespace {

std::vector<std::string> PppPidFolders() {
    const std::string strFolder =
        GetProfileString(kSectionAdvanced, kKeyPppPidFolder, kDefaultPppPidFolder);
    // The legacy folder is searched as well only while the setting equals the default.
    if (strFolder == kDefaultPppPidFolder)
        return {strFolder, kLegacyPppPidFolder};
    return {strFolder};
}

} // namespace

bool HangUpAllConnections(IPointToPointLinks& links) {
    std::vector<PppLink> aLinks;
    if (!links.ListLinks(kMaxConnections, aLinks))
        return false;
    for (const PppLink& link : aLinks) {
        if (!links.HangUp(link))
            return false;
    }
    return true;
}

bool HangUpAllConnections() {
    CPppdLinks links(PppPidFolders());
    return HangUpAllConnections(links);
}

} // namespace nivlor
