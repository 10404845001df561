// What the removal of an infected file tells the user, shared by the trojan
// removal, the Back Orifice 2000 check and the deletions carried out at start.
#pragma once

#include <string>

namespace nivlor {

inline constexpr const char* kNotRemovedAlert =
    "Nivlor was unable to remove trojan. Probably you are infected with the newest version of "
    "virus. Please disconnect from the internet and contact Nivlor Developers Team as soon as "
    "possible.";

inline std::string RemovalReport(const std::string& strFileName, const std::string& strNewName) {
    return "Nivlor did his work. The infected file " + strFileName +
           " was moved to infected folder\n(as " + strNewName +
           ") and delete from startup registry section.";
}

} // namespace nivlor
