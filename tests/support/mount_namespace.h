// A mount namespace of the test's own, made with unshare(CLONE_NEWNS) by a
// child process that holds it open. Mounts made in it (a small tmpfs to fill,
// a read-only remount, a /dev of the test's own) are seen only by the
// processes that enter it, and they go with it, so a test can fill a disk or
// make one read-only without touching the machine's. Needs root.
#pragma once

#include <functional>
#include <sys/types.h>

namespace nivlor::test {

class CMountNamespace {
public:
    CMountNamespace();
    ~CMountNamespace();
    CMountNamespace(const CMountNamespace&) = delete;
    CMountNamespace& operator=(const CMountNamespace&) = delete;

    bool Ready() const { return m_fdNamespace >= 0; }

    // Runs fnStep in a child process inside the namespace and gives its
    // result, 0 or an errno. fnStep makes system calls only (mount, mknod,
    // symlink): the child is forked from a process that may have threads.
    int RunInside(const std::function<int()>& fnStep) const;

    // For a child between fork and exec: moves it into the namespace.
    bool Enter() const;

private:
    pid_t m_pidHolder = -1;
    int m_fdNamespace = -1;
    int m_fdHold = -1; // closed, the holder ends
};

} // namespace nivlor::test
