/*
 * Picks the user's data folder from the environment, asking the user database for a home only when
 * HOME is unset or empty.
 */
#include "platform/user_data_folder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace nivlor {

std::string UserDataFolder() {
    const char* pszData = std::getenv("XDG_DATA_HOME");
    // A relative path is passed over, as the XDG rules ask.
    if (pszData && pszData[0] == '/')
        return pszData;
    const char* pszHome = std::getenv("HOME");
    std::string strHome = pszHome && *pszHome ? pszHome : "";
    if (strHome.empty()) {
        const passwd* pUser = getpwuid(getuid());
        if (pUser && pUser->pw_dir)
            strHome = pUser->pw_dir;
    }
    return strHome.empty() ? std::string() : strHome + "/.local/share";
}

} // namespace nivlor
