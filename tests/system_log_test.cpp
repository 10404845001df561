// The system log's datagrams when no daemon listens: a missing socket is
// rested on, not looked for again for every report, and yet found once a
// daemon puts it there.
#include "platform/services/system_log.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace nivlor {
namespace {

namespace fs = std::filesystem;

class SystemLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char szFolder[] = "/tmp/nivlor-syslog-XXXXXX";
        ASSERT_NE(mkdtemp(szFolder), nullptr);
        m_folder = szFolder;
    }
    void TearDown() override {
        if (m_nDaemon >= 0)
            close(m_nDaemon);
        unsetenv("NIVLOR_SYSLOG_SOCKET");
        fs::remove_all(m_folder);
    }

    // Binds the daemon's socket at strPath.
    void Listen(const std::string& strPath) {
        m_nDaemon = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_nDaemon, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strPath.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(bind(m_nDaemon, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    // The datagrams waiting at the daemon.
    int Received() {
        int nCount = 0;
        char szLine[4096];
        while (recv(m_nDaemon, szLine, sizeof szLine, MSG_DONTWAIT) > 0)
            ++nCount;
        return nCount;
    }
    static bool Send(const std::string& strMessage) {
        return SendToSystemLog(kLogPriorityWarning, {"test", "0123456789abcdef0123456789abcdef"},
                               strMessage, {});
    }

    fs::path m_folder;
    int m_nDaemon = -1;
};

TEST_F(SystemLogTest, AMissingSocketIsFoundAgainWithinASecond) {
    const std::string strPath = (m_folder / "log.sock").string();
    setenv("NIVLOR_SYSLOG_SOCKET", strPath.c_str(), 1);
    for (int n = 0; n < 1000; ++n)
        ASSERT_FALSE(Send("nobody listens"));

    Listen(strPath);
    // Written to again no later than a second after the socket was missed;
    // polled for at most three.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!Send("found") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Received(), 1);
    EXPECT_TRUE(Send("again"));
    EXPECT_EQ(Received(), 1);
}

TEST_F(SystemLogTest, AnotherSocketIsTriedAtOnce) {
    setenv("NIVLOR_SYSLOG_SOCKET", (m_folder / "missing.sock").c_str(), 1);
    ASSERT_FALSE(Send("nobody listens"));

    const std::string strPath = (m_folder / "log.sock").string();
    Listen(strPath);
    setenv("NIVLOR_SYSLOG_SOCKET", strPath.c_str(), 1);
    EXPECT_TRUE(Send("found"));
    EXPECT_EQ(Received(), 1);
}

} // namespace
} // namespace nivlor
