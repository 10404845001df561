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

} // namespace nivlor
