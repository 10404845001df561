#include "app/program/desktop_program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace nivlor {

namespace {

constexpr const char* kDesktopFileName = "nivlor-desktop";

// The folder of the running program's file, with its final slash; empty
// when /proc does not say.
std::string ProgramFolder() {
    std::string strPath(4096, '\0');
    const ssize_t cbPath = readlink("/proc/self/exe", strPath.data(), strPath.size());
    if (cbPath <= 0 || static_cast<std::size_t>(cbPath) >= strPath.size())
        return {};
    strPath.resize(static_cast<std::size_t>(cbPath));
    const std::size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1);
}

std::vector<std::string> DesktopCandidates(bool bStartedPrivileged) {
    std::vector<std::string> astrPaths;
    if (!bStartedPrivileged) {
        const std::string strFolder = ProgramFolder();
        if (!strFolder.empty())
            astrPaths.push_back(strFolder + kDesktopFileName);
    }
    astrPaths.emplace_back(NIVLOR_INSTALLED_DESKTOP_PROGRAM);
    return astrPaths;
}

} // namespace

int RunDesktopProgram(char** argv, bool bStartedPrivileged) {
    std::string strFailures;
    for (const std::string& strPath : DesktopCandidates(bStartedPrivileged)) {
        if (access(strPath.c_str(), F_OK) != 0)
            continue;
        execv(strPath.c_str(), argv);
        strFailures += "\n  " + strPath + ": " + std::strerror(errno);
    }
    if (strFailures.empty())
        std::fprintf(stderr,
                     "nivlor: the desktop program %s is not installed (package nivlor-desktop); "
                     "without it only --console runs\n",
                     NIVLOR_INSTALLED_DESKTOP_PROGRAM);
    else
        std::fprintf(stderr, "nivlor: the desktop program cannot be started; without it only "
                             "--console runs%s\n",
                     strFailures.c_str());
    return 1;
}

} // namespace nivlor
