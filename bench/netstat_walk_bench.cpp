// One Netstat walk over this machine's tables, as they are and with a number
// of loopback connections of the benchmark's own added, numeric addresses.
#include "inspect/main_netstat.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
BENCHMARK(BM_NetstatWalk)->Arg(0)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace
