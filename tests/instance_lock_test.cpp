// The one-instance lock: held by one process at a time, free again when it
// goes, and one channel name for every spelling of a registry file's path.
#include "platform/files/instance_lock.h"
#include "support/temp_registry.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nivlor {
namespace {

namespace fs = std::filesystem;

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

TEST(InstanceLockTest, ChannelFollowsTheFileNotItsSpelling) {
    test::TempRegistry registry;
    const fs::path path = registry.DatabasePath();
    const fs::path channel = InstanceChannelPath(path.string());
    EXPECT_EQ(channel.filename().string().size(), 7u + 16u);
    EXPECT_EQ(channel.filename().string().rfind("nivlor-", 0), 0u);
    const fs::path respelled =
        path.parent_path() / "." / ".." / path.parent_path().filename() / path.filename();
    EXPECT_EQ(InstanceChannelPath(respelled.string()), channel.string());
    EXPECT_NE(InstanceChannelPath(registry.Folder() + "/other.db"), channel.string());
}

TEST(InstanceLockTest, AskingAChannelNobodyListensOnFailsWithinItsTime) {
    test::TempRegistry registry;
    EXPECT_FALSE(AskToComeForward(registry.Folder() + "/nobody", 200));
    EXPECT_FALSE(AskToComeForward("/" + std::string(200, 'x'), 200));
}

} // namespace
} // namespace nivlor
