/*
 * Replaces the running process with the desktop program by trying each candidate path with execv.
 * Success never comes back here, so whatever follows the call deals with failure. The final
 * message tells a program that is not installed from one that is there but would not start.
 */
#include "app/program/desktop_program.h"

#include "platform/files/program_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace nivlor {

namespace {

constexpr const char* kDesktopFileName = "nivlor-desktop";

// The order is the preference: a desktop program beside this one wins over the installed one. main
// passes the flag on from GiveUpStartPrivileges, and when it is set only the installed path is
// listed.
std::vector<std::string> DesktopCandidates(bool bStartedPrivileged) {
    std::vector<std::string> astrPaths;
    if (!bStartedPrivileged) {
        const std::string strFolder = RunningProgramFolder();
        if (!strFolder.empty())
            astrPaths.push_back(strFolder + "/" + kDesktopFileName);
    }
    astrPaths.emplace_back(NIVLOR_INSTALLED_DESKTOP_PROGRAM);
    return astrPaths;
}

} // namespace

int RunDesktopProgram(char** argv, bool bStartedPrivileged) {
    std::string strFailures;
    for (const std::string& strPath : DesktopCandidates(bStartedPrivileged)) {
        // Absent files add nothing to strFailures, which is how the message below knows that none
        // was found.
        if (access(strPath.c_str(), F_OK) != 0)
            continue;
        execv(strPath.c_str(), argv);
        // Reached only when execv failed; the reason is kept and the next candidate gets its turn.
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
