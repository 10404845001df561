/*
 * Forks a holder process that unshares its mounts, then keeps that namespace reachable through a
 * descriptor opened on the holder's /proc entry. One pipe brings back a single byte telling
 * whether the setup worked; the other keeps the holder waiting until the destructor closes its
 * write end. Processes join through the descriptor, either directly with Enter or in the child
 * that RunInside forks for each step.
 */
#include "support/mount_namespace.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nivlor::test {

CMountNamespace::CMountNamespace() {
    int aReady[2], aHold[2];
    if (pipe2(aReady, O_CLOEXEC) != 0)
        return;
    if (pipe2(aHold, O_CLOEXEC) != 0) {
        close(aReady[0]);
        close(aReady[1]);
        return;
    }
    m_pidHolder = fork();
    if (m_pidHolder == 0) {
        close(aReady[0]);
        // A write end left open here would keep the holder's own read from ever seeing end of
        // file.
        close(aHold[1]);
        // Private, so nothing mounted here shows in the machine's namespace.
        char cMade = unshare(CLONE_NEWNS) == 0 &&
                     mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (write(aReady[1], &cMade, 1) != 1)
            _exit(1);
        // Waits until the test closes its end, or ends.
        while (read(aHold[0], &cMade, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(aReady[1]);
    close(aHold[0]);
    m_fdHold = aHold[1];
    char cMade = 0;
    if (m_pidHolder > 0 && read(aReady[0], &cMade, 1) == 1 && cMade) {
        const std::string strNamespace = "/proc/" + std::to_string(m_pidHolder) + "/ns/mnt";
        m_fdNamespace = open(strNamespace.c_str(), O_RDONLY | O_CLOEXEC);
    }
    close(aReady[0]);
}

CMountNamespace::~CMountNamespace() {
    if (m_fdNamespace >= 0)
        close(m_fdNamespace);
    // Closed before the wait, because the holder ends only at end of file on this pipe.
    if (m_fdHold >= 0)
        close(m_fdHold);
    if (m_pidHolder > 0)
        waitpid(m_pidHolder, nullptr, 0);
}

bool CMountNamespace::Enter() const {
    return m_fdNamespace >= 0 && setns(m_fdNamespace, CLONE_NEWNS) == 0;
}

int CMountNamespace::RunInside(const std::function<int()>& fnStep) const {
    const pid_t pid = fork();
    if (pid < 0)
        return errno;
    if (pid == 0)
        _exit(Enter() ? fnStep() : errno);
    int nStatus = 0;
    // A step killed by a signal has no exit status and is reported as ECHILD.
    if (waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus))
        return ECHILD;
    return WEXITSTATUS(nStatus);
}

} // namespace nivlor::test
