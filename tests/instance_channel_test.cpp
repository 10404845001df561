// The channel between two starts of the desktop program, over real local
// sockets in a temporary folder: one name for every spelling of a registry
// file's path, a request brings one event and anything else none, a silent
// peer is dropped in time and holds nothing up, other users stay out and a
// socket left by a dead instance is replaced.
#include "platform/files/instance_channel.h"
#include "support/temp_registry.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A peer's end connected to strPath; closed when nobody listens there.
CFileDescriptor Connect(const std::string& strPath) {
    // The zeroed structure and the copy of at most one byte less than sun_path keep the path
    // terminated. A longer path would be cut short, so callers pass short ones.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strPath.copy(address.sun_path, sizeof address.sun_path - 1);
    CFileDescriptor peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connect(peer.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        peer.Reset(-1);
    return peer;
}

bool Send(int nPeer, const std::string& strBytes) {
    // Without MSG_NOSIGNAL, writing to a channel that has already hung up would raise SIGPIPE and
    // end the test program. A partial send counts as a failure.
    return send(nPeer, strBytes.data(), strBytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(strBytes.size());
}

// Whether the channel has hung up on the peer, looked at without waiting.
bool HungUp(int nPeer) {
    char ch;
    // A result of 0 is an orderly close, and EAGAIN means open with nothing to read. Other errors
    // count as hung up, such as the reset a peer sees when the channel closes with bytes still
    // unread.
    const ssize_t cbRead = recv(nPeer, &ch, 1, MSG_DONTWAIT);
    return cbRead == 0 || (cbRead < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Serves the channel as the desktop program does, woken by its descriptor
// or by the next drop, until fnDone holds or the time is over. The
// requests it brought.
int ServeUntil(CInstanceChannel& channel, const std::function<bool()>& fnDone,
               std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int nRequests = 0;
    while (!fnDone() && std::chrono::steady_clock::now() < deadline) {
        pollfd watched{channel.WatchedDescriptor(), POLLIN, 0};
        const int nNextDrop = channel.MillisecondsToNextDrop();
        // The wait is capped at 50 ms because fnDone may hang on something the descriptor doesn't
        // signal, such as a future or a child's exit. A next drop in 20 ms waits 20, one in 300 ms
        // waits 50, and -1 for no drop also waits 50.
        poll(&watched, 1, nNextDrop >= 0 && nNextDrop < 50 ? nNextDrop : 50);
        nRequests += channel.Serve();
    }
    return nRequests;
}

// Serves what has come within a moment: the connections just made.
int ServeWaiting(CInstanceChannel& channel) {
    // Waits up to a second for the descriptor, then serves once, so a connection just made is
    // taken in before the test looks at the counts.
    pollfd watched{channel.WatchedDescriptor(), POLLIN, 0};
    poll(&watched, 1, 1000);
    return channel.Serve();
}

class InstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strPath = m_registry.Folder() + "/channel";
        std::string strError;
        ASSERT_TRUE(m_channel.Listen(m_strPath, strError)) << strError;
    }

    test::TempRegistry m_registry;
    std::string m_strPath;
    // A lifetime of 300 ms lets a silent peer run out well within the 3 s that ServeUntil allows.
    // Declared after the registry, the channel is destroyed before it.
    CInstanceChannel m_channel{300ms};
};

TEST(InstanceChannelPathTest, FollowsTheFileNotItsSpelling) {
    test::TempRegistry registry;
    const fs::path path = registry.DatabasePath();
    const fs::path channel = InstanceChannelPath(path.string());
    // Seven characters for the prefix "nivlor-" and sixteen after it, whatever the length of the
    // registry path.
    EXPECT_EQ(channel.filename().string().size(), 7u + 16u);
    EXPECT_EQ(channel.filename().string().rfind("nivlor-", 0), 0u);
    // For a file /tmp/a/r.db this builds /tmp/a/./../a/r.db, which leads to the same file by
    // another spelling.
    const fs::path respelled =
        path.parent_path() / "." / ".." / path.parent_path().filename() / path.filename();
    EXPECT_EQ(InstanceChannelPath(respelled.string()), channel.string());
    EXPECT_NE(InstanceChannelPath(registry.Folder() + "/other.db"), channel.string());
}

TEST(InstanceChannelPathTest, AskingAChannelNobodyListensOnFailsWithinItsTime) {
    test::TempRegistry registry;
    EXPECT_FALSE(AskToComeForward(registry.Folder() + "/nobody", 200));
    // At 201 bytes this path doesn't fit a local socket address, so the call has to fail rather
    // than try a shortened name.
    EXPECT_FALSE(AskToComeForward("/" + std::string(200, 'x'), 200));
}

TEST(ChannelRequestTest, OnlyTheRequestAloneOnTheFirstLineCounts) {
    // Without an end of line, the bound decides: one byte below kMaxChannelLineBytes may still
    // become a request, at the bound it is refused. The row with the zero byte gives its length,
    // 12 letters and spaces plus the zero and the line end, because a plain literal would stop at
    // the zero.
    const struct {
        std::string strReceived;
        ChannelRequest expected;
    } aCases[] = {
        {"", ChannelRequest::kIncomplete},
        {"come forw", ChannelRequest::kIncomplete},
        {"come forward", ChannelRequest::kIncomplete},
        {std::string(kMaxChannelLineBytes - 1, 'c'), ChannelRequest::kIncomplete},
        {"come forward\n", ChannelRequest::kComeForward},
        {"come forward\ngo away\n", ChannelRequest::kComeForward},
        {"go away\ncome forward\n", ChannelRequest::kOther},
        {"Come Forward\n", ChannelRequest::kOther},
        {"come forward\r\n", ChannelRequest::kOther},
        {" come forward\n", ChannelRequest::kOther},
        {std::string("come forward\0\n", 14), ChannelRequest::kOther},
        {"\n", ChannelRequest::kOther},
        {std::string(kMaxChannelLineBytes, 'c'), ChannelRequest::kOther},
    };
    for (const auto& testCase : aCases)
        EXPECT_EQ(ReadChannelRequest(testCase.strReceived), testCase.expected)
            << testCase.strReceived;
}

TEST_F(InstanceChannelTest, ASecondStartBringsOneRequest) {
    // AskToComeForward blocks until it is answered or its time is over, so it runs on a thread of
    // its own while this one serves the channel.
    auto asked =
        std::async(std::launch::async, [this] { return AskToComeForward(m_strPath, 3000); });
    const int nRequests =
        ServeUntil(m_channel, [&] { return asked.wait_for(0s) == std::future_status::ready; });
    EXPECT_TRUE(asked.get());
    EXPECT_EQ(nRequests, 1);
    EXPECT_EQ(m_channel.OpenConnections(), 0u);
    // With no connection left there is nothing to drop, which is reported as -1.
    EXPECT_EQ(m_channel.MillisecondsToNextDrop(), -1);
}

TEST_F(InstanceChannelTest, EveryOtherLineIsHungUpOnWithoutARequest) {
    // The parts are sent in turn, the channel served between them.
    const struct {
        const char* pszWhat;
        std::vector<std::string> astrParts;
        bool bPeerCloses;
        int nRequests;
    } aCases[] = {
        {"the request", {kComeForwardRequest}, false, 1},
        {"the request in two parts", {"come ", "forward\n"}, false, 1},
        {"another line", {"go away\n"}, false, 0},
        {"the request, another spelling", {"COME FORWARD\n"}, false, 0},
        {"a line past the bound", {std::string(200, 'c') + "\n"}, false, 0},
        {"no end of line past the bound", {std::string(4096, 'c')}, false, 0},
        {"half the request and a hang-up", {"come forw"}, true, 0},
    };
    for (const auto& testCase : aCases) {
        SCOPED_TRACE(testCase.pszWhat);
        CFileDescriptor peer = Connect(m_strPath);
        ASSERT_TRUE(peer.IsOpen());
        // Sends all parts but the last. After each, the unfinished line must bring no request and
        // leave the connection open.
        for (std::size_t nPart = 0; nPart + 1 < testCase.astrParts.size(); ++nPart) {
            ASSERT_TRUE(Send(peer.Get(), testCase.astrParts[nPart]));
            EXPECT_EQ(ServeWaiting(m_channel), 0);
            EXPECT_EQ(m_channel.OpenConnections(), 1u);
        }
        ASSERT_TRUE(Send(peer.Get(), testCase.astrParts.back()));
        // Closes only the sending side, so the peer can still read and notice when the channel
        // hangs up.
        if (testCase.bPeerCloses)
            shutdown(peer.Get(), SHUT_WR);
        EXPECT_EQ(ServeUntil(m_channel, [&] { return HungUp(peer.Get()); }), testCase.nRequests);
        EXPECT_TRUE(HungUp(peer.Get()));
        EXPECT_EQ(m_channel.OpenConnections(), 0u);
    }
}

TEST_F(InstanceChannelTest, ASilentPeerIsDroppedInTimeAndHoldsNothingUp) {
    CFileDescriptor silent = Connect(m_strPath);
    ASSERT_TRUE(silent.IsOpen());
    EXPECT_EQ(ServeWaiting(m_channel), 0);
    EXPECT_EQ(m_channel.OpenConnections(), 1u);
    // The connection has been open for a moment already, so what is left lies between 0 and the
    // full lifetime of 300 ms.
    const int nNextDrop = m_channel.MillisecondsToNextDrop();
    EXPECT_GE(nNextDrop, 0);
    EXPECT_LE(nNextDrop, 300);

    // A second start is heard while the silent one waits.
    CFileDescriptor asking = Connect(m_strPath);
    ASSERT_TRUE(Send(asking.Get(), kComeForwardRequest));
    EXPECT_EQ(ServeUntil(m_channel, [&] { return HungUp(asking.Get()); }), 1);
    // The request was answered before the silent peer's time was over; serving one connection
    // neither waits for another nor closes it.
    EXPECT_FALSE(HungUp(silent.Get()));

    // Nothing more is sent, so only the lifetime can end this connection, and it ends without a
    // request.
    EXPECT_EQ(ServeUntil(m_channel, [&] { return HungUp(silent.Get()); }), 0);
    EXPECT_TRUE(HungUp(silent.Get()));
    EXPECT_EQ(m_channel.OpenConnections(), 0u);
    EXPECT_EQ(m_channel.MillisecondsToNextDrop(), -1);
}

TEST_F(InstanceChannelTest, AFloodOfSilentPeersKeepsABoundedNumberOpen) {
    constexpr std::size_t nPeers = CInstanceChannel::kMaxChannelConnections + 4;
    std::vector<CFileDescriptor> aSilent;
    for (std::size_t nPeer = 0; nPeer < nPeers; ++nPeer) {
        aSilent.push_back(Connect(m_strPath));
        ASSERT_TRUE(aSilent.back().IsOpen()) << nPeer;
        // Served after each connect, so the channel takes the peers in the order of their index,
        // and "oldest" means the lowest index.
        EXPECT_EQ(ServeWaiting(m_channel), 0);
        EXPECT_LE(m_channel.OpenConnections(), CInstanceChannel::kMaxChannelConnections);
    }
    // The oldest made room for the newest.
    for (std::size_t nPeer = 0; nPeer < nPeers; ++nPeer)
        EXPECT_EQ(HungUp(aSilent[nPeer].Get()), nPeer < 4) << nPeer;

    // Even with the channel full, a newcomer gets in and is heard.
    CFileDescriptor asking = Connect(m_strPath);
    ASSERT_TRUE(Send(asking.Get(), kComeForwardRequest));
    EXPECT_EQ(ServeUntil(m_channel, [&] { return HungUp(asking.Get()); }), 1);
}

TEST_F(InstanceChannelTest, AnotherUserCannotConnectAndIsNotHeardIfLetIn) {
    struct stat st;
    ASSERT_EQ(lstat(m_strPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Read and write for the owner alone. Connecting to a local socket needs write permission on
    // its file.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    const passwd* pNobody = getpwnam("nobody");
    ASSERT_NE(pNobody, nullptr);
    const uid_t uidNobody = pNobody->pw_uid;
    const gid_t gidNobody = pNobody->pw_gid;
    // The folder only lets others through, so the socket's own mode decides.
    ASSERT_EQ(chmod(m_registry.Folder().c_str(), 0711), 0);

    // As nobody: 0 connected and was hung up on without waiting for the
    // lifetime, 1 could not connect, 2 connected and was left waiting,
    // 3 could not become nobody.
    auto fnAsNobody = [&] {
        pid_t pid = fork();
        if (pid == 0) {
            // The order matters: groups can be changed only while the process is still root, so
            // the user id goes last. All three ids of each kind are set, which leaves no way back
            // to root.
            if (setgroups(0, nullptr) != 0 || setresgid(gidNobody, gidNobody, gidNobody) != 0 ||
                setresuid(uidNobody, uidNobody, uidNobody) != 0)
                _exit(3);
            CFileDescriptor peer = Connect(m_strPath);
            if (!peer.IsOpen())
                _exit(1);
            // The result is ignored, since the channel may have hung up on the foreign user before
            // the bytes go out.
            Send(peer.Get(), kComeForwardRequest);
            pollfd hangUp{peer.Get(), POLLIN, 0};
            // _exit skips the destructors and the test framework's ending, which belong to the
            // parent and would otherwise run a second time in the child.
            _exit(poll(&hangUp, 1, 3000) > 0 && HungUp(peer.Get()) ? 0 : 2);
        }
        int nStatus = -1;
        // The channel must be served while the child runs, so the child is polled with WNOHANG.
        // ServeUntil stops at the first true, so the child is not waited for again once reaped.
        const int nRequests = ServeUntil(
            m_channel, [&] { return pid < 0 || waitpid(pid, &nStatus, WNOHANG) == pid; }, 10s);
        EXPECT_EQ(nRequests, 0);
        // A failed fork or a child still running after 10 s leaves nStatus at -1, which doesn't
        // read as an exit, so the answer is -1 and matches neither expectation.
        return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    };
    EXPECT_EQ(fnAsNobody(), 1);
    // Opened up by hand: the peer's uid still keeps it out.
    ASSERT_EQ(chmod(m_strPath.c_str(), 0666), 0);
    EXPECT_EQ(fnAsNobody(), 0);
    EXPECT_EQ(m_channel.OpenConnections(), 0u);
}

TEST(InstanceChannelListenTest, ASocketLeftByADeadInstanceIsReplacedAndRemovedAtTheEnd) {
    test::TempRegistry registry;
    const std::string strPath = registry.Folder() + "/channel";
    {
        // Bound and closed: the file stays, nobody listens.
        CFileDescriptor dead(socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strPath.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(bind(dead.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ASSERT_TRUE(fs::is_socket(strPath));
    // The file is there but the connect is refused, which is how a dead instance's socket differs
    // from a live one.
    EXPECT_FALSE(Connect(strPath).IsOpen());
    {
        CInstanceChannel channel;
        std::string strError;
        ASSERT_TRUE(channel.Listen(strPath, strError)) << strError;
        auto asked =
            std::async(std::launch::async, [&] { return AskToComeForward(strPath, 3000); });
        EXPECT_EQ(
            ServeUntil(channel, [&] { return asked.wait_for(0s) == std::future_status::ready; }),
            1);
        EXPECT_TRUE(asked.get());
    }
    // The channel went out of scope above and took its file along. symlink_status looks at the
    // path itself without following a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(strPath)));
}

TEST(InstanceChannelListenTest, APlaceThatCannotHoldTheSocketSaysWhy) {
    test::TempRegistry registry;
    // The first path lacks its parent folder, the second is too long for a socket address.
    const std::string astrPaths[] = {registry.Folder() + "/missing/channel",
                                     registry.Folder() + "/" + std::string(200, 'x')};
    for (const std::string& strPath : astrPaths) {
        CInstanceChannel channel;
        std::string strError;
        EXPECT_FALSE(channel.Listen(strPath, strError));
        EXPECT_EQ(strError.rfind(strPath + ": ", 0), 0u) << strError;
        // After a failed Listen the object can still be used: there is no descriptor to watch, and
        // Serve returns 0.
        EXPECT_EQ(channel.WatchedDescriptor(), -1);
        EXPECT_EQ(channel.Serve(), 0);
    }
}

} // namespace
} // namespace nivlor
