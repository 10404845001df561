// The Netstat tab's logic: the computer's TCP connections and UDP listeners,
// walked from the MIB-II agent on a worker thread of their own per refresh
// and shown in an INetstatList as "TCP"/"UDP", local address, remote address
// and state, with host and service names or numbers, all rows or only
// established connections.
#pragma once

#include "host/command_states.h"
#include "inspect/netstat_list.h"
#include "platform/win32/event.h"
#include "platform/net/inet_mib.h"
#include "platform/net/reverse_lookup.h"
#include "platform/net/snmp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace nivlor {

struct TcpConnRow {
    int m_nState = 0;
    std::array<BYTE, 4> m_abLocalAddress{}; // network order
    int m_nLocalPort = 0;
    std::array<BYTE, 4> m_abRemoteAddress{}; // network order
    int m_nRemotePort = 0;
};

struct UdpRow {
    std::array<BYTE, 4> m_abLocalAddress{}; // network order
    int m_nLocalPort = 0;
};

enum class AddressSide { Local, Remote };

// The State column's text for a tcpConnState value: "CLOSED" ... "TIME_WAIT"
// as RFC 1213 numbers them, "???" for 0 and any value it does not name.
const char* TcpStateName(int nState);

class CMainNetstat {
public:
    using HostNameResolver = std::function<std::string(std::uint32_t dwAddress)>;

    // Addresses whose names are kept across walks, the oldest dropped first.
    static constexpr std::size_t kMaxCachedNames = 512;

    // Loads and initialises the agent; when that fails the tab stays empty
    // and GetLoadError may say why. The list and the states must outlive the
    // object; fnResolve gives the host name of an address, or empty.
    CMainNetstat(INetstatList& list, NetstatCommandStates& commandStates,
                 SnmpExtensionLoader fnLoadAgent = &LoadInetMibView,
                 HostNameResolver fnResolve = &ResolveHostName);
    // Waits for the walks still running; the list must go on answering meanwhile.
    ~CMainNetstat();
    CMainNetstat(const CMainNetstat&) = delete;
    CMainNetstat& operator=(const CMainNetstat&) = delete;

    // The page's initialisation: takes the main window's two flags and starts
    // the first walk.
    void InitPage(bool bResolve, bool bEstablishedOnly);
    // Stores both flags, empties the list and starts a walk.
    void Refresh(bool bResolve, bool bEstablishedOnly);
    // The walk, the body of each worker thread; ends at once while another
    // walk runs or when the agent is unavailable.
    void RefreshTable();

    // The text of an address: the computer's host name for a local 0.0.0.0 or
    // 127.0.0.1, "localhost" for a remote 127.0.0.1, with bResolve the name
    // the name service gives, otherwise the dotted form. Only the walk in
    // progress may call it.
    std::string AddressName(AddressSide side, const std::array<BYTE, 4>& abAddress, bool bResolve);
    // The service database's name of the port, for "tcp" the fixed names of
    // a few ports it may lack, otherwise the number.
    static std::string PortName(int nPort, const std::string& strProtocol);

    // Loads the agent's two entry points; false with the message in
    // GetLoadError.
    bool LoadInetMibEntryPoints();

    bool IsAvailable() const { return m_bAvailable; }
    // The message composed when loading the agent failed, else empty.
    const std::string& GetLoadError() const { return m_strLoadError; }
    // Signalled while a walk runs; null when the agent is unavailable.
    const CEvent* GetBusyEvent() const { return m_hBusy.get(); }
    // Returns once every walk started so far has ended.
    void WaitForWalks();
    // Addresses in the name cache now; while no walk runs.
    std::size_t GetCachedNameCount() const { return m_arrNameCache.size(); }

private:
    using AnswerHandler =
        std::function<void(std::uint32_t nColumn, const AsnObjectIdentifier& index, const AsnAny&)>;

    struct Walker {
        std::thread m_thread;
        std::shared_ptr<std::atomic<bool>> m_pEnded;
    };

    void StartWalk();
    // Marks a walk as running; false when one runs already or there is no agent.
    bool EnterWalk();
    // Walks one table with GETNEXT from its first column, handing each answer
    // inside the table to fnAnswer; false when a request failed.
    bool WalkTable(const AsnObjectIdentifier& entry, const AnswerHandler& fnAnswer);
    bool WalkTcpTable(std::vector<TcpConnRow>& aRows);
    bool WalkUdpTable(std::vector<UdpRow>& aRows);
    void ShowTcpRows(const std::vector<TcpConnRow>& aRows, bool bResolve, bool bEstablishedOnly,
                     int& nItem);
    void ShowUdpRows(const std::vector<UdpRow>& aRows, bool bResolve, int& nItem);
    void EndWalk(int nResolveEnabled, int nRefreshEnabled, int nConnectedPcEnabled);
    // PortName, asked once a walk for each port: the service database is a
    // file read from its start at every question.
    const std::string& WalkPortName(int nPort, const std::string& strProtocol);

    INetstatList& m_list;
    NetstatCommandStates& m_commandStates;
    SnmpExtensionLoader m_fnLoadAgent;
    HostNameResolver m_fnResolve;
    SnmpExtensionEntryPoints m_agent;
    std::string m_strLoadError;

    bool m_bAvailable = false;
    std::atomic<bool> m_bResolve{false};
    std::atomic<bool> m_bEstablishedOnly{false};
    std::unique_ptr<CEvent> m_hBusy;
    // Makes the look at m_hBusy and its setting one step.
    std::mutex m_busyMutex;

    // (address, host name) pairs found by reverse look-up, and the addresses
    // that had none during the walk in progress.
    std::deque<std::pair<std::uint32_t, std::string>> m_arrNameCache;
    std::unordered_set<std::uint32_t> m_setUnresolvedThisWalk;
    std::map<std::pair<int, std::string>, std::string> m_mapPortNamesThisWalk;

    std::mutex m_walkersMutex;
    std::vector<Walker> m_aWalkers;
};

} // namespace nivlor
