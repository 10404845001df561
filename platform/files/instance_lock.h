// One running Nivlor per registry file: two would answer every Back Orifice
// probe twice and fight over the profile. The lock is an flock on a file
// beside the registry file, so it goes with the process however it ends.
#pragma once

#include <string>

namespace nivlor {

class CInstanceLock {
public:
    CInstanceLock() = default;
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Takes the lock of the registry file strRegistryPath. False only when
    // another process holds it; a lock file that cannot be made refuses
    // nothing, since no other instance can hold it either.
    bool Acquire(const std::string& strRegistryPath);
    bool IsHeld() const { return m_nFile >= 0; }

private:
    int m_nFile = -1;
};

// The lock file of a registry file: its path followed by ".lock".
std::string InstanceLockPath(const std::string& strRegistryPath);

// The local socket on which a running desktop program listens for a second
// start: in $XDG_RUNTIME_DIR (else /tmp), named "nivlor-" and 16 hexadecimal
// digits, the same for every spelling of the registry file's path and
// another for another user.
std::string InstanceChannelPath(const std::string& strRegistryPath);

// The one request a second start sends, a line.
inline constexpr const char* kComeForwardRequest = "come forward\n";

// Asks the desktop program listening on the channel to come to the front.
// True once the request was taken; false when nobody listens (a console
// face has no channel) or nobody took it within the time.
bool AskToComeForward(const std::string& strChannelPath, int nTimeoutMs);

} // namespace nivlor
