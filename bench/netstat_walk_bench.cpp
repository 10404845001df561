// One Netstat walk over this machine's tables, as they are and with a number
// of loopback connections of the benchmark's own added, numeric addresses.
// And the whole program against ss in the same run: `nivlor --console
// --netstat` and `ss -tuan` (with --resolve, `ss -tua`) over 1,200 sockets
// in a network namespace of the benchmark's own, each run in turn first, and
// `nivlor --version` alone for the part of the time the start takes.
#include "bench/child_process.h"
#include "bench/peer_comparison.h"
#include "bench/replay_set_up.h"
#include "inspect/main_netstat.h"
#include "tests/support/test_sockets.h"
#include "tests/support/text_file.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace nivlor;

class CCountingList : public INetstatList {
public:
    void DeleteAllItems() override { m_nRows = 0; }
    int InsertItem(int, const std::string&) override { return m_nRows++; }
    void SetItemText(int, int, const std::string&) override {}

    int m_nRows = 0;
};

// nCount connections to a listener on 127.0.0.1, each with both ends open.
class CLoopbackConnections {
public:
    explicit CLoopbackConnections(int nCount) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t cbAddress = sizeof address;
        const int nListener = Keep(socket(AF_INET, SOCK_STREAM, 0));
        if (bind(nListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(nListener, 64) != 0 ||
            getsockname(nListener, reinterpret_cast<sockaddr*>(&address), &cbAddress) != 0)
            return;
        for (int n = 0; n < nCount; ++n) {
            const int nClient = Keep(socket(AF_INET, SOCK_STREAM, 0));
            if (connect(nClient, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return;
            Keep(accept(nListener, nullptr, nullptr));
        }
    }
    ~CLoopbackConnections() {
        const linger reset = {1, 0};
        for (int nSocket : m_anSockets) {
            setsockopt(nSocket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(nSocket);
        }
    }

private:
    int Keep(int nSocket) {
        if (nSocket >= 0)
            m_anSockets.push_back(nSocket);
        return nSocket;
    }
    std::vector<int> m_anSockets;
};

void BM_NetstatWalk(benchmark::State& state) {
    CLoopbackConnections connections(static_cast<int>(state.range(0)));
    CCountingList list;
    NetstatCommandStates states;
    CMainNetstat netstat(list, states);
    if (!netstat.IsAvailable()) {
        state.SkipWithError(netstat.GetLoadError().c_str());
        return;
    }
    for (auto _ : state) {
        list.DeleteAllItems();
        netstat.RefreshTable();
    }
    state.counters["rows"] = list.m_nRows;
}
BENCHMARK(BM_NetstatWalk)->Arg(0)->Arg(256)->Arg(600)->Unit(benchmark::kMillisecond);

// 100 TCP listeners, 400 connections to them (both ends a row) and 300 UDP
// sockets, all on 127.0.0.1: 1,200 rows.
constexpr int kListeners = 100;
constexpr int kConnections = 400;
constexpr int kUdpSockets = 300;
constexpr int kListingRows = kListeners + 2 * kConnections + kUdpSockets;
constexpr std::uint16_t kFirstListenerPort = 20000;
constexpr std::uint16_t kFirstUdpPort = 30000;

bool Run(std::vector<std::string> astrArgv) {
    return bench::RunChild(std::move(astrArgv)).m_nStatus == 0;
}

// A network namespace with its loopback up and the sockets opened in it;
// the sockets are closed and the namespace removed at the end.
class CSocketNamespace {
public:
    CSocketNamespace() : m_strName("nivlor-bench-ss-" + std::to_string(getpid())) {
        m_bMade = Run({"ip", "netns", "add", m_strName});
        if (!m_bMade || !Run({"ip", "-n", m_strName, "link", "set", "lo", "up"}))
            return;
        // Sockets belong to the namespace of the thread that makes them.
        std::thread opener([this] { m_bReady = OpenSockets(); });
        opener.join();
    }
    ~CSocketNamespace() {
        m_pSockets.reset();
        if (m_bMade)
            Run({"ip", "netns", "del", m_strName});
    }
    CSocketNamespace(const CSocketNamespace&) = delete;
    CSocketNamespace& operator=(const CSocketNamespace&) = delete;

    bool IsReady() const { return m_bReady; }
    const std::string& Name() const { return m_strName; }

private:
    bool OpenSockets() {
        const int nNamespace = open(("/run/netns/" + m_strName).c_str(), O_RDONLY | O_CLOEXEC);
        const bool bEntered = nNamespace >= 0 && setns(nNamespace, CLONE_NEWNET) == 0;
        if (nNamespace >= 0)
            close(nNamespace);
        if (!bEntered)
            return false;
        std::vector<int> anListeners;
        for (int n = 0; n < kListeners; ++n) {
            anListeners.push_back(m_pSockets->ListenTcp(
                "127.0.0.1", static_cast<std::uint16_t>(kFirstListenerPort + n)));
            if (anListeners.back() < 0)
                return false;
        }
        for (int n = 0; n < kConnections; ++n) {
            int nAccepted = -1;
            const int nListener = n % kListeners;
            if (m_pSockets->ConnectTcp("127.0.0.1", 0, "127.0.0.1",
                                       static_cast<std::uint16_t>(kFirstListenerPort + nListener),
                                       anListeners[static_cast<std::size_t>(nListener)],
                                       nAccepted) < 0)
                return false;
        }
        for (int n = 0; n < kUdpSockets; ++n)
            if (m_pSockets->BindUdp("127.0.0.1", static_cast<std::uint16_t>(kFirstUdpPort + n)) < 0)
                return false;
        return true;
    }

    std::string m_strName;
    std::unique_ptr<test::CTestSockets> m_pSockets = std::make_unique<test::CTestSockets>();
    bool m_bMade = false;
    bool m_bReady = false;
};

void BM_NetstatListingAgainstSs(benchmark::State& state) {
    const bool bResolve = state.range(0) != 0;
    const bench::CBenchFolder folder("ss");
    CSocketNamespace sockets;
    if (!folder.IsReady() || !sockets.IsReady()) {
        state.SkipWithError("the sockets or the output folder could not be made");
        return;
    }
    bench::PeerCommand nivlor = {{bench::kNivlorProgram, "--console", "--netstat"},
                                 folder.File("netstat.txt"),
                                 sockets.Name()};
    if (bResolve)
        nivlor.m_astrArgv.push_back("--resolve");
    const bench::PeerCommand ss = {
        {"ss", bResolve ? "-tua" : "-tuan"}, folder.File("ss.txt"), sockets.Name()};
    const bench::PeerCommand start = {{bench::kNivlorProgram, "--version"}, "", sockets.Name()};
    bench::CPeerComparison comparison;
    if (!comparison.RunAll(state, nivlor, ss, start, "ss"))
        return;
    const int nRows = static_cast<int>(test::ReadLines(nivlor.m_strOut).size());
    state.counters["rows"] = nRows;
    if (nRows != kListingRows)
        state.SkipWithError("the listing does not hold every socket");
}
BENCHMARK(BM_NetstatListingAgainstSs)
    ->ArgName("resolve")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);

} // namespace
