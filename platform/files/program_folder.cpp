/*
 * Cuts the file name off the running program's path.
 */
#include "platform/files/program_folder.h"

#include "platform/files/read_link.h"

namespace nivlor {

std::string RunningProgramFolder() {
    const std::optional<std::string> strPath = ReadLink("/proc/self/exe");
    if (!strPath)
        return {};
    const std::size_t nSlash = strPath->rfind('/');
    // "/opt/x/prog" gives "/opt/x"; a program directly in "/" gives an empty string.
    return nSlash == std::string::npos ? std::string() : strPath->substr(0, nSlash);
}

} // namespace nivlor
