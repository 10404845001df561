// Process file descriptors: a pidfd names the process itself, not its id, so
// a signal sent through it never reaches a later process given the same id.
// Called through syscall(): the C library of this version has no wrappers.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace nivlor {

// The pidfd of process nProcessId, or -1 with errno.
inline int OpenPidfd(pid_t nProcessId) {
    return static_cast<int>(syscall(SYS_pidfd_open, nProcessId, 0));
}

// 0, or -1 with errno.
inline int SendSignalThroughPidfd(int fdProcess, int nSignal) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, fdProcess, nSignal, nullptr, 0));
}

} // namespace nivlor
