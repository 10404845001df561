// A file of the test's own in place of a system file such as /etc/hosts or
// /etc/resolv.conf, for this process and the programs it starts: the process
// gets a mount namespace of its own in which the file is bound over the
// system's. Call it in the test's main thread before any thread starts.
#pragma once

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>

namespace nivlor::test {

// Writes strText to strOwnFile and puts it in place of pszSystemFile. False
// with the reason when that cannot be done.
inline bool PutOwnSystemFile(const std::string& strOwnFile, const std::string& strText,
                             const char* pszSystemFile, std::string& strWhy) {
    auto fail = [&strWhy](const std::string& strWhat) {
        strWhy = strWhat + ": " + std::strerror(errno);
        return false;
    };
    if (unshare(CLONE_NEWNS) != 0)
        return fail("no mount namespace of our own");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("cannot make the mounts private");
    std::ofstream(strOwnFile) << strText;
    if (mount(strOwnFile.c_str(), pszSystemFile, nullptr, MS_BIND, nullptr) != 0)
        return fail(std::string("cannot put a ") + pszSystemFile + " of our own in place");
    return true;
}

} // namespace nivlor::test
