#include "inspect/main_netstat.h"

#include "platform/net/inet_mib.h"
#include "platform/net/reverse_lookup.h"
#include "platform/win32/event.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nivlor {

namespace {

// tcpConnState and udpLocalAddress: the first column of each table.
constexpr std::size_t kColumnComponent = 9;
constexpr std::size_t kMinInstanceName = 10;

constexpr const char* kEstablished = "ESTABLISHED";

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

// The rows of a walk by their instance's index, numbered in the order the
// first column gave them. A later column's answers come in that order too,
// so the row after the one found last is tried before the search.
class CRowsOfIndex {
public:
    static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

    // The next row's number for the index; false when it has a row already.
    bool Add(const AsnObjectIdentifier& index) {
        auto [it, bAdded] = m_mapRowOfIndex.emplace(index, m_apIndexOfRow.size());
        if (bAdded)
            m_apIndexOfRow.push_back(&it->first);
        return bAdded;
    }
    // The index's row, or kNoRow.
    std::size_t Find(const AsnObjectIdentifier& index) {
        std::size_t nRow = kNoRow;
        if (m_nNextRow < m_apIndexOfRow.size() && *m_apIndexOfRow[m_nNextRow] == index) {
            nRow = m_nNextRow;
        } else if (auto it = m_mapRowOfIndex.find(index); it != m_mapRowOfIndex.end()) {
            nRow = it->second;
        }
        if (nRow != kNoRow)
            m_nNextRow = nRow + 1;
        return nRow;
    }

private:
    std::map<AsnObjectIdentifier, std::size_t> m_mapRowOfIndex;
    // The map's keys by row: a map's nodes stay where they are.
    std::vector<const AsnObjectIdentifier*> m_apIndexOfRow;
    std::size_t m_nNextRow = 0;
};

// The milliseconds since the system started, as GetTickCount counts them.
DWORD TickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<std::uint64_t>(now.tv_sec) * 1000 +
                              static_cast<std::uint64_t>(now.tv_nsec) / 1000000);
}

bool StartsWith(const AsnObjectIdentifier& name, const AsnObjectIdentifier& prefix) {
    return name.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), name.begin());
}

std::uint32_t AddressValue(const std::array<BYTE, 4>& abAddress) {
    std::uint32_t dwAddress = 0;
    std::memcpy(&dwAddress, abAddress.data(), 4);
    return dwAddress;
}

std::string DottedAddress(const std::array<BYTE, 4>& abAddress) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "%d.%d.%d.%d", abAddress[0], abAddress[1], abAddress[2],
                  abAddress[3]);
    return szText;
}

// Empty when the name cannot be read.
std::string ComputerName() {
    char szName[256] = "";
    if (gethostname(szName, sizeof szName - 1) != 0)
        return "";
    return szName;
}

std::string LoadFailure(const char* pszCall, DWORD dwError) {
    char szText[200];
    std::snprintf(szText, sizeof szText,
                  "Error calling %s #%d in CMainNetstat::LoadInetMibEntryPoints(). NetStat would "
                  "not function properly.",
                  pszCall, static_cast<int>(dwError));
    return szText;
}

} // namespace

const char* TcpStateName(int nState) {
    // RFC 1213 numbers lastAck 9 and closing 10.
    static constexpr const char* kapszNames[] = {
        "???",      "CLOSED",    "LISTENING",  "SYN_SENT", "SEN_RECEIVED", "ESTABLISHED",
        "FIN_WAIT", "FIN_WAIT2", "CLOSE_WAIT", "LAST_ACK", "CLOSING",      "TIME_WAIT"};
    if (nState < 0 || nState >= static_cast<int>(std::size(kapszNames)))
        return "???";
    return kapszNames[nState];
}

struct CMainNetstat::WalkState {
    using AnswerHandler =
        std::function<void(std::uint32_t nColumn, const AsnObjectIdentifier& index, const AsnAny&)>;

    struct Walker {
        std::thread m_thread;
        std::shared_ptr<std::atomic<bool>> m_pEnded;
    };

    WalkState(INetstatList& list, NetstatCommandStates& commandStates,
              SnmpExtensionLoader fnLoadAgent, HostNameResolver fnResolve);

    // Loads the agent's two entry points; false with the message in
    // m_strLoadError.
    bool LoadInetMibEntryPoints();
    void InitPage(bool bResolve, bool bEstablishedOnly);
    void Refresh(bool bResolve, bool bEstablishedOnly);
    void StartWalk();
    void WaitForWalks();
    // Marks a walk as running; false when one runs already or there is no agent.
    bool EnterWalk();
    void RefreshTable();
    // Walks one table with GETNEXT from its first column, handing each answer
    // inside the table to fnAnswer; false when a request failed.
    bool WalkTable(const AsnObjectIdentifier& entry, const AnswerHandler& fnAnswer);
    bool WalkTcpTable(std::vector<TcpConnRow>& aRows);
    bool WalkUdpTable(std::vector<UdpRow>& aRows);
    void ShowTcpRows(const std::vector<TcpConnRow>& aRows, bool bResolve, bool bEstablishedOnly,
                     int& nItem);
    void ShowUdpRows(const std::vector<UdpRow>& aRows, bool bResolve, int& nItem);
    void EndWalk(int nResolveEnabled, int nRefreshEnabled, int nConnectedPcEnabled);
    // The text of an address: the computer's host name for a local 0.0.0.0 or
    // 127.0.0.1, "localhost" for a remote 127.0.0.1, with bResolve the name
    // the name service gives, otherwise the dotted form. Only the walk in
    // progress may call it.
    std::string AddressName(AddressSide side, const std::array<BYTE, 4>& abAddress, bool bResolve);
    // The name service's answer for an address, asked at most once a walk.
    std::string ResolvedName(std::uint32_t dwAddress);
    // The computer's host name, read once a walk.
    const std::string& WalkComputerName();
    // The service database's name of the port, for "tcp" the fixed names of
    // a few ports it may lack, otherwise the number; each port's text is
    // made once a walk.
    const std::string& WalkPortName(int nPort, const std::string& strProtocol);
    // The service database read whole, once a walk at the first port: asked
    // port by port it is a file read from its start at every question, and a
    // walk may have a thousand ports.
    void ReadServiceNames();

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

    // (address, host name) pairs found by reverse look-up, kept across walks.
    std::deque<std::pair<std::uint32_t, std::string>> m_arrNameCache;
    // The walk in progress: each address's name, empty where it has none,
    // the computer's name, the service database's names by (port,
    // protocol), and each port's text.
    std::unordered_map<std::uint32_t, std::string> m_mapNamesThisWalk;
    std::optional<std::string> m_strComputerNameThisWalk;
    std::optional<std::map<std::pair<int, std::string>, std::string>> m_mapServiceNamesThisWalk;
    std::map<std::pair<int, std::string>, std::string> m_mapPortNamesThisWalk;

    std::mutex m_walkersMutex;
    std::vector<Walker> m_aWalkers;
};

CMainNetstat::WalkState::WalkState(INetstatList& list, NetstatCommandStates& commandStates,
                                   SnmpExtensionLoader fnLoadAgent, HostNameResolver fnResolve)
    : m_list(list), m_commandStates(commandStates), m_fnLoadAgent(std::move(fnLoadAgent)),
      m_fnResolve(std::move(fnResolve)) {
    // POSIX sockets need no start-up, unlike Windows Sockets.
    if (!LoadInetMibEntryPoints())
        return;
    if (!m_agent.m_pfnSnmpExtensionInit(TickCount()))
        return;
    m_bAvailable = true;
    m_hBusy = std::make_unique<CEvent>(false);
}

bool CMainNetstat::WalkState::LoadInetMibEntryPoints() {
    m_agent = SnmpExtensionEntryPoints{};
    DWORD dwError = 0;
    if (!m_fnLoadAgent || !m_fnLoadAgent(m_agent, dwError)) {
        m_strLoadError =
            LoadFailure("LoadLibrary(...)", m_fnLoadAgent ? dwError : ERROR_MOD_NOT_FOUND);
        return false;
    }
    if (!m_agent.m_pfnSnmpExtensionQuery) {
        m_strLoadError = LoadFailure("SnmpExtensionQuery", ERROR_PROC_NOT_FOUND);
        return false;
    }
    if (!m_agent.m_pfnSnmpExtensionInit) {
        m_strLoadError = LoadFailure("SnmpExtensionInit", ERROR_PROC_NOT_FOUND);
        return false;
    }
    m_strLoadError.clear();
    return true;
}

void CMainNetstat::WalkState::InitPage(bool bResolve, bool bEstablishedOnly) {
    m_bResolve = bResolve;
    m_bEstablishedOnly = bEstablishedOnly;
    StartWalk();
}

void CMainNetstat::WalkState::Refresh(bool bResolve, bool bEstablishedOnly) {
    m_bResolve = bResolve;
    m_bEstablishedOnly = bEstablishedOnly;
    m_list.DeleteAllItems();
    StartWalk();
}

void CMainNetstat::WalkState::StartWalk() {
    std::lock_guard lock(m_walkersMutex);
    // Walks that have ended are joined here, so that their threads do not pile up.
    for (auto it = m_aWalkers.begin(); it != m_aWalkers.end();) {
        if (*it->m_pEnded) {
            it->m_thread.join();
            it = m_aWalkers.erase(it);
        } else {
            ++it;
        }
    }
    auto pEnded = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([this, pEnded] {
            RefreshTable();
            *pEnded = true;
        });
        m_aWalkers.push_back({std::move(thread), pEnded});
    } catch (const std::system_error&) {
        // No thread, no walk: the list stays as it is until the next refresh.
    }
}

void CMainNetstat::WalkState::WaitForWalks() {
    std::vector<Walker> aWalkers;
    {
        std::lock_guard lock(m_walkersMutex);
        aWalkers.swap(m_aWalkers);
    }
    for (Walker& walker : aWalkers)
        walker.m_thread.join();
}

bool CMainNetstat::WalkState::EnterWalk() {
    std::lock_guard lock(m_busyMutex);
    if (!m_hBusy || m_hBusy->IsSignalled())
        return false;
    m_hBusy->Set();
    return true;
}

void CMainNetstat::WalkState::EndWalk(int nResolveEnabled, int nRefreshEnabled,
                                      int nConnectedPcEnabled) {
    // The states first: a walk that starts once m_hBusy is reset saves them,
    // and must not save the zeros of this one.
    m_commandStates.m_nResolveEnabled = nResolveEnabled;
    m_commandStates.m_nRefreshEnabled = nRefreshEnabled;
    m_commandStates.m_nConnectedPcEnabled = nConnectedPcEnabled;
    std::lock_guard lock(m_busyMutex);
    m_hBusy->Reset();
}

void CMainNetstat::WalkState::RefreshTable() {
    if (!EnterWalk())
        return;
    const int nResolveEnabled = m_commandStates.m_nResolveEnabled.exchange(0);
    const int nRefreshEnabled = m_commandStates.m_nRefreshEnabled.exchange(0);
    const int nConnectedPcEnabled = m_commandStates.m_nConnectedPcEnabled.exchange(0);
    // One walk shows one choice, whatever a Refresh stores meanwhile.
    const bool bResolve = m_bResolve;
    const bool bEstablishedOnly = m_bEstablishedOnly;
    m_mapNamesThisWalk.clear();
    m_strComputerNameThisWalk.reset();
    m_mapServiceNamesThisWalk.reset();
    m_mapPortNamesThisWalk.clear();

    std::vector<TcpConnRow> aTcpRows;
    if (!m_bAvailable || !WalkTcpTable(aTcpRows)) {
        EndWalk(nResolveEnabled, nRefreshEnabled, nConnectedPcEnabled);
        return;
    }
    int nItem = 0;
    ShowTcpRows(aTcpRows, bResolve, bEstablishedOnly, nItem);
    if (bEstablishedOnly) {
        EndWalk(nResolveEnabled, nRefreshEnabled, nConnectedPcEnabled);
        return;
    }
    std::vector<UdpRow> aUdpRows;
    if (!WalkUdpTable(aUdpRows)) {
        // The TCP rows stay, and the commands are given back enabled.
        EndWalk(1, 1, 1);
        return;
    }
    ShowUdpRows(aUdpRows, bResolve, nItem);
    EndWalk(nResolveEnabled, nRefreshEnabled, nConnectedPcEnabled);
}

bool CMainNetstat::WalkState::WalkTable(const AsnObjectIdentifier& entry,
                                        const AnswerHandler& fnAnswer) {
    SnmpVarBindList varBinds(1);
    varBinds[0].m_name = entry;
    varBinds[0].m_name.push_back(1);
    // Kept from one answer to the next, so that a walk of a thousand rows
    // does not allocate two identifiers an answer.
    AsnObjectIdentifier previous;
    AsnObjectIdentifier index;
    for (;;) {
        previous = varBinds[0].m_name;
        AsnInteger32 nErrorStatus = SNMP_ERRORSTATUS_NOERROR;
        AsnInteger32 nErrorIndex = 0;
        if (!m_agent.m_pfnSnmpExtensionQuery(SNMP_PDU_GETNEXT, varBinds, nErrorStatus,
                                             nErrorIndex) ||
            varBinds.size() != 1)
            return false;
        const SnmpVarBind& answer = varBinds[0];
        // Past the table; an error status, or an agent that does not move
        // on, would otherwise repeat the same request for ever.
        if (nErrorStatus != SNMP_ERRORSTATUS_NOERROR || answer.m_name.size() < kMinInstanceName ||
            !StartsWith(answer.m_name, entry) || !(previous < answer.m_name))
            return true;
        index.assign(answer.m_name.begin() + kMinInstanceName, answer.m_name.end());
        fnAnswer(answer.m_name[kColumnComponent], index, answer.m_value);
    }
}

// Each answer goes to the row of its instance: a connection that opens
// while the walk runs has no state and is passed over, one that closes
// misses columns and is left out.
bool CMainNetstat::WalkState::WalkTcpTable(std::vector<TcpConnRow>& aRows) {
    constexpr unsigned kAllColumns = 0xF;
    std::vector<unsigned> anFilled;
    CRowsOfIndex rowsOfIndex;
    bool bWalked =
        WalkTable(kTcpConnEntry, [&](std::uint32_t nColumn, const AsnObjectIdentifier& index,
                                     const AsnAny& value) {
            if (nColumn == 1) {
                if (value.m_asnType == ASN_INTEGER && rowsOfIndex.Add(index)) {
                    aRows.push_back(TcpConnRow{value.m_nNumber, {}, 0, {}, 0});
                    anFilled.push_back(0);
                }
                return;
            }
            const std::size_t nRow = rowsOfIndex.Find(index);
            if (nRow == CRowsOfIndex::kNoRow || nColumn > 5)
                return;
            TcpConnRow& row = aRows[nRow];
            const bool bAddressColumn = nColumn == 2 || nColumn == 4;
            if (value.m_asnType != (bAddressColumn ? ASN_IPADDRESS : ASN_INTEGER))
                return;
            switch (nColumn) {
            case 2:
                row.m_abLocalAddress = value.m_abAddress;
                break;
            case 3:
                row.m_nLocalPort = value.m_nNumber;
                break;
            case 4:
                row.m_abRemoteAddress = value.m_abAddress;
                break;
            default:
                row.m_nRemotePort = value.m_nNumber;
                break;
            }
            anFilled[nRow] |= 1u << (nColumn - 2);
        });
    if (!bWalked)
        return false;
    std::size_t nKept = 0;
    for (std::size_t nRow = 0; nRow < aRows.size(); ++nRow)
        if (anFilled[nRow] == kAllColumns)
            aRows[nKept++] = aRows[nRow];
    aRows.resize(nKept);
    return true;
}

bool CMainNetstat::WalkState::WalkUdpTable(std::vector<UdpRow>& aRows) {
    std::vector<bool> abPortFilled;
    CRowsOfIndex rowsOfIndex;
    bool bWalked = WalkTable(kUdpEntry, [&](std::uint32_t nColumn, const AsnObjectIdentifier& index,
                                            const AsnAny& value) {
        if (nColumn == 1) {
            if (value.m_asnType == ASN_IPADDRESS && rowsOfIndex.Add(index)) {
                aRows.push_back(UdpRow{value.m_abAddress, 0});
                abPortFilled.push_back(false);
            }
            return;
        }
        if (nColumn != 2 || value.m_asnType != ASN_INTEGER)
            return;
        const std::size_t nRow = rowsOfIndex.Find(index);
        if (nRow == CRowsOfIndex::kNoRow)
            return;
        aRows[nRow].m_nLocalPort = value.m_nNumber;
        abPortFilled[nRow] = true;
    });
    if (!bWalked)
        return false;
    std::size_t nKept = 0;
    for (std::size_t nRow = 0; nRow < aRows.size(); ++nRow)
        if (abPortFilled[nRow])
            aRows[nKept++] = aRows[nRow];
    aRows.resize(nKept);
    return true;
}

void CMainNetstat::WalkState::ShowTcpRows(const std::vector<TcpConnRow>& aRows, bool bResolve,
                                          bool bEstablishedOnly, int& nItem) {
    for (const TcpConnRow& row : aRows) {
        const char* pszState = TcpStateName(row.m_nState);
        if (bEstablishedOnly && std::strcmp(pszState, kEstablished) != 0)
            continue;
        const int nRow = m_list.InsertItem(nItem++, "TCP");
        m_list.SetItemText(nRow, 1,
                           AddressName(AddressSide::Local, row.m_abLocalAddress, bResolve) + ":" +
                               WalkPortName(row.m_nLocalPort, "tcp"));
        const bool bNoRemote = AddressValue(row.m_abRemoteAddress) == 0;
        m_list.SetItemText(nRow, 2,
                           AddressName(AddressSide::Remote, row.m_abRemoteAddress, bResolve) + ":" +
                               (bNoRemote ? "0" : WalkPortName(row.m_nRemotePort, "tcp")));
        m_list.SetItemText(nRow, 3, pszState);
    }
}

void CMainNetstat::WalkState::ShowUdpRows(const std::vector<UdpRow>& aRows, bool bResolve,
                                          int& nItem) {
    for (const UdpRow& row : aRows) {
        const int nRow = m_list.InsertItem(nItem++, "UDP");
        m_list.SetItemText(nRow, 1,
                           AddressName(AddressSide::Local, row.m_abLocalAddress, bResolve) + ":" +
                               WalkPortName(row.m_nLocalPort, "udp"));
        m_list.SetItemText(nRow, 2, "*.*.*.*");
        m_list.SetItemText(nRow, 3, "LISTENING");
    }
}

std::string CMainNetstat::WalkState::AddressName(AddressSide side,
                                                 const std::array<BYTE, 4>& abAddress,
                                                 bool bResolve) {
    const std::uint32_t dwAddress = AddressValue(abAddress);
    const bool bLocal = side == AddressSide::Local;
    if (dwAddress == htonl(INADDR_ANY) && bLocal)
        return WalkComputerName();
    if (dwAddress == htonl(INADDR_LOOPBACK))
        return bLocal ? WalkComputerName() : "localhost";
    if (!bResolve || dwAddress == htonl(INADDR_ANY))
        return DottedAddress(abAddress);
    std::string strName = ResolvedName(dwAddress);
    return strName.empty() ? DottedAddress(abAddress) : strName;
}

std::string CMainNetstat::WalkState::ResolvedName(std::uint32_t dwAddress) {
    // Asked once a walk, so that an address does not go back to the name
    // service when it has no name or has left the bounded cache meanwhile.
    if (auto it = m_mapNamesThisWalk.find(dwAddress); it != m_mapNamesThisWalk.end())
        return it->second;
    std::string strName;
    auto itCached =
        std::find_if(m_arrNameCache.begin(), m_arrNameCache.end(),
                     [dwAddress](const auto& cached) { return cached.first == dwAddress; });
    if (itCached != m_arrNameCache.end()) {
        strName = itCached->second;
    } else {
        strName = m_fnResolve ? m_fnResolve(dwAddress) : std::string();
        if (!strName.empty()) {
            if (m_arrNameCache.size() >= kMaxCachedNames)
                m_arrNameCache.pop_front();
            m_arrNameCache.emplace_back(dwAddress, strName);
        }
    }
    m_mapNamesThisWalk.emplace(dwAddress, strName);
    return strName;
}

const std::string& CMainNetstat::WalkState::WalkComputerName() {
    if (!m_strComputerNameThisWalk)
        m_strComputerNameThisWalk = ComputerName();
    return *m_strComputerNameThisWalk;
}

const std::string& CMainNetstat::WalkState::WalkPortName(int nPort,
                                                         const std::string& strProtocol) {
    auto key = std::make_pair(nPort, strProtocol);
    if (auto it = m_mapPortNamesThisWalk.find(key); it != m_mapPortNamesThisWalk.end())
        return it->second;
    if (!m_mapServiceNamesThisWalk)
        ReadServiceNames();
    std::string strText;
    if (auto it = m_mapServiceNamesThisWalk->find(key); it != m_mapServiceNamesThisWalk->end())
        strText = it->second;
    else if (strProtocol == "tcp" && nPort == 21)
        strText = "ftp";
    else if (strProtocol == "tcp" && nPort == 23)
        strText = "telnet";
    else if (strProtocol == "tcp" && nPort == 25)
        strText = "smtp";
    else if (strProtocol == "tcp" && nPort == 80)
        strText = "http";
    else if (strProtocol == "tcp" && nPort == 110)
        strText = "mail";
    else
        strText = std::to_string(nPort);
    return m_mapPortNamesThisWalk.emplace(std::move(key), std::move(strText)).first->second;
}

void CMainNetstat::WalkState::ReadServiceNames() {
    m_mapServiceNamesThisWalk.emplace();
    // The first entry of a port and protocol is the one a look-up by port
    // gives; the walks run one at a time, so the database's one cursor is
    // this walk's.
    servent entry{};
    servent* pEntry = nullptr;
    char szBuffer[4096];
    setservent(0);
    while (getservent_r(&entry, szBuffer, sizeof szBuffer, &pEntry) == 0 && pEntry) {
        if (pEntry->s_name && pEntry->s_proto)
            m_mapServiceNamesThisWalk->emplace(
                std::make_pair(static_cast<int>(ntohs(static_cast<std::uint16_t>(pEntry->s_port))),
                               std::string(pEntry->s_proto)),
                pEntry->s_name);
    }
    endservent();
}

std::string SystemHostName(std::uint32_t dwAddress) {
    return ResolveHostName(dwAddress).m_strName;
}

CMainNetstat::CMainNetstat(INetstatList& list, NetstatCommandStates& commandStates)
    : CMainNetstat(list, commandStates, &LoadInetMibView, &SystemHostName) {}

CMainNetstat::CMainNetstat(INetstatList& list, NetstatCommandStates& commandStates,
                           SnmpExtensionLoader fnLoadAgent)
    : CMainNetstat(list, commandStates, std::move(fnLoadAgent), &SystemHostName) {}

CMainNetstat::CMainNetstat(INetstatList& list, NetstatCommandStates& commandStates,
                           SnmpExtensionLoader fnLoadAgent, HostNameResolver fnResolve)
    : m_pState(std::make_unique<WalkState>(list, commandStates, std::move(fnLoadAgent),
                                           std::move(fnResolve))) {}

CMainNetstat::~CMainNetstat() {
    m_pState->WaitForWalks();
}

void CMainNetstat::InitPage(bool bResolve, bool bEstablishedOnly) {
    m_pState->InitPage(bResolve, bEstablishedOnly);
}

void CMainNetstat::Refresh(bool bResolve, bool bEstablishedOnly) {
    m_pState->Refresh(bResolve, bEstablishedOnly);
}

void CMainNetstat::RefreshTable() {
    m_pState->RefreshTable();
}

bool CMainNetstat::IsAvailable() const {
    return m_pState->m_bAvailable;
}

const std::string& CMainNetstat::GetLoadError() const {
    return m_pState->m_strLoadError;
}

const CEvent* CMainNetstat::GetBusyEvent() const {
    return m_pState->m_hBusy.get();
}

void CMainNetstat::WaitForWalks() {
    m_pState->WaitForWalks();
}

std::size_t CMainNetstat::GetCachedNameCount() const {
    return m_pState->m_arrNameCache.size();
}

} // namespace nivlor
