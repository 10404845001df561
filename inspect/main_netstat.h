// The Netstat tab's logic: the computer's TCP connections and UDP listeners,
// walked from the MIB-II agent on a worker thread of their own per refresh
// and shown in an INetstatList as "TCP"/"UDP", local address, remote address
// and state, with host and service names or numbers, all rows or only
// established connections.
#pragma once

#include "host/command_states.h"
#include "inspect/netstat_list.h"
#include "platform/net/snmp.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nivlor {

class CEvent;

// The State column's text for a tcpConnState value: "CLOSED" ... "TIME_WAIT"
// as RFC 1213 numbers them, "???" for 0 and any value it does not name.
const char* TcpStateName(int nState);

// The system's name for dwAddress, or empty: the rows' host names.
std::string SystemHostName(std::uint32_t dwAddress);

class CMainNetstat {
public:
    using HostNameResolver = std::function<std::string(std::uint32_t dwAddress)>;

    // Addresses whose names are kept across walks, the oldest dropped first.
    static constexpr std::size_t kMaxCachedNames = 512;

    // Loads and initialises the agent; when that fails the tab stays empty
    // and GetLoadError may say why. The list and the states must outlive the
    // object; fnResolve gives the host name of an address, or empty. Without
    // them, the agent is this machine's MIB-II view and the names are the
    // name service's.
    CMainNetstat(INetstatList& list, NetstatCommandStates& commandStates);
    CMainNetstat(INetstatList& list, NetstatCommandStates& commandStates,
                 SnmpExtensionLoader fnLoadAgent);
    CMainNetstat(INetstatList& list, NetstatCommandStates& commandStates,
                 SnmpExtensionLoader fnLoadAgent, HostNameResolver fnResolve);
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

    bool IsAvailable() const;
    // The message composed when loading the agent failed, else empty.
    const std::string& GetLoadError() const;
    // Signalled while a walk runs; null when the agent is unavailable.
    const CEvent* GetBusyEvent() const;
    // Returns once every walk started so far has ended.
    void WaitForWalks();
    // Addresses in the name cache now; while no walk runs.
    std::size_t GetCachedNameCount() const;

private:
    // The agent, the walkers and the name caches.
    struct WalkState;
    std::unique_ptr<WalkState> m_pState;
};

} // namespace nivlor
