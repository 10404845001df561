// The one-instance lock: held by one process at a time, free again when it
// goes.
#include "platform/files/instance_lock.h"
#include "support/temp_registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nivlor {
namespace {

// Whether another process could take the lock now: 1 yes, 0 no, -1 unknown.
int AnotherProcessAcquires(const std::string& strRegistryPath) {
    pid_t pid = fork();
    if (pid == 0) {
        CInstanceLock lock;
        _exit(lock.Acquire(strRegistryPath) ? 1 : 0);
    }
    int nStatus = 0;
    if (pid < 0 || waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus))
        return -1;
    return WEXITSTATUS(nStatus);
}

TEST(InstanceLockTest, OneProcessAtATimeAndFreeOnceItIsReleased) {
    test::TempRegistry registry;
    const std::string strPath = registry.DatabasePath();
    {
        CInstanceLock lock;
        ASSERT_TRUE(lock.Acquire(strPath));
        EXPECT_TRUE(lock.IsHeld());
        EXPECT_EQ(AnotherProcessAcquires(strPath), 0);
        // Another registry file is another profile.
        EXPECT_EQ(AnotherProcessAcquires(registry.Folder() + "/other.db"), 1);
    }
    EXPECT_EQ(AnotherProcessAcquires(strPath), 1);
}

TEST(InstanceLockTest, ALockFileThatCannotBeMadeRefusesNothing) {
    CInstanceLock lock;
    EXPECT_TRUE(lock.Acquire("/nonexistent-folder/registry.db"));
    EXPECT_FALSE(lock.IsHeld());
}

} // namespace
} // namespace nivlor
