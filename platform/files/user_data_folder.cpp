/*
 * Answers from environment variables and the password database; UserDataFolder falls back on
 * HomeFolder, and an empty string means no answer.
 */
#include "platform/files/user_data_folder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace nivlor {

std::string HomeFolder() {
    const char* pszHome = std::getenv("HOME");
    if (pszHome && *pszHome)
        return pszHome;
    const passwd* pUser = getpwuid(getuid());
    return pUser && pUser->pw_dir ? pUser->pw_dir : "";
}

std::string LoginName() {
    passwd entry{};
    passwd* pFound = nullptr;
    std::vector<char> buffer(16384);
    // The entry's strings lie in buffer, so the name is copied out on return; an entry too big for
    // it fails with ERANGE and gives an empty name.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &pFound) != 0 || !pFound)
        return "";
    return pFound->pw_name;
}

std::string UserDataFolder() {
    const char* pszData = std::getenv("XDG_DATA_HOME");
    if (pszData && pszData[0] == '/')
        return pszData;
    const std::string strHome = HomeFolder();
    return strHome.empty() ? std::string() : strHome + "/.local/share";
}

} // namespace nivlor
