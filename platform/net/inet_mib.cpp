/*
 * Turns the kernel's socket tables into sorted rows and steps through them one object at a time.
 * SnmpExtensionQuery picks the table a name falls in, has Read load it when a walk starts, and
 * lets NextInTable find the following object, which Answer writes into the binding. The table
 * remembers the last answer, so a walk's next request needs no search. One mutex covers rows and
 * position during a query.
 */
#include "platform/net/inet_mib.h"

#include "platform/files/file_descriptor.h"
#include "platform/files/whole_file.h"
#include "platform/win32/win32_errors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <numeric>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr int kTcpColumns = 5;
constexpr int kUdpColumns = 2;

AsnAny Integer(AsnInteger32 nValue) {
    AsnAny value;
    value.m_asnType = ASN_INTEGER;
    value.m_nNumber = nValue;
    return value;
}

AsnAny IpAddress(const std::array<BYTE, 4>& abAddress) {
    AsnAny value;
    value.m_asnType = ASN_IPADDRESS;
    value.m_abAddress = abAddress;
    return value;
}

void AppendAddress(AsnObjectIdentifier& index, const std::array<BYTE, 4>& abAddress) {
    index.insert(index.end(), abAddress.begin(), abAddress.end());
}

bool StartsWith(const AsnObjectIdentifier& name, const AsnObjectIdentifier& prefix) {
    return name.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), name.begin());
}

// The identifier right after the subtree that holds the table's entry:
// 1.3.6.1.2.1.6.13.1 gives 1.3.6.1.2.1.6.14.
AsnObjectIdentifier FollowingSubtree(const AsnObjectIdentifier& entry) {
    AsnObjectIdentifier following(entry.begin(), entry.end() - 1);
    ++following.back();
    return following;
}

// The name is one of the table's instances (column and index), not a name
// that comes before them, as the first request of a walk does.
bool NamesInstance(const AsnObjectIdentifier& name, const AsnObjectIdentifier& entry) {
    // For TCP the entry has 9 components, so a name counts from 11 on: column and at least one
    // index component. A bare column, 10 components long, still starts a walk and causes a fresh
    // read.
    return StartsWith(name, entry) && name.size() > entry.size() + 1;
}

// Only a refused read is told apart: any other failure leaves no agent to load.
DWORD LoadError(int nErrno) {
    return nErrno == EACCES || nErrno == EPERM ? Win32ErrorOfErrno(nErrno, ERROR_MOD_NOT_FOUND)
                                               : ERROR_MOD_NOT_FOUND;
}

} // namespace

int RfcTcpConnState(int nKernelState) {
    // By the kernel's number (tcp_states.h): ESTABLISHED, SYN_SENT, SYN_RECV,
    // FIN_WAIT1, FIN_WAIT2, TIME_WAIT, CLOSE, CLOSE_WAIT, LAST_ACK, LISTEN,
    // CLOSING, NEW_SYN_RECV.
    static constexpr int kanRfcStates[] = {0, 5, 3, 4, 6, 7, 11, 1, 8, 9, 2, 10, 4};
    // Slot 0 is no kernel state, so 0 answers 0 like a number out of range. State 10 (LISTEN)
    // gives 2, listen in RFC 1213; 3 and 12 both give 4, synReceived.
    if (nKernelState < 0 || nKernelState >= static_cast<int>(std::size(kanRfcStates)))
        return 0;
    return kanRfcStates[nKernelState];
}

CInetMibView::CInetMibView(std::string strTableFolder)
    : m_tcp{.m_pEntry = &kTcpConnEntry,
            .m_strFile = strTableFolder + "/tcp",
            .m_nColumns = kTcpColumns,
            .m_following = FollowingSubtree(kTcpConnEntry)},
      m_udp{.m_pEntry = &kUdpEntry,
            .m_strFile = strTableFolder + "/udp",
            .m_nColumns = kUdpColumns,
            .m_following = FollowingSubtree(kUdpEntry)} {}

bool CInetMibView::SnmpExtensionInit(DWORD) {
    // Only opened: every walk reads the tables at its start anyway, and with
    // many sockets the kernel takes milliseconds to write /proc/net/tcp.
    for (const Table* pTable : {&m_tcp, &m_udp})
        if (!CFileDescriptor(open(pTable->m_strFile.c_str(), O_RDONLY | O_CLOEXEC)).IsOpen())
            return false;
    return true;
}

bool CInetMibView::Read(Table& table) {
    const WholeFile file = ReadWholeFile(table.m_strFile);
    if (!file.Succeeded())
        return false;
    std::vector<AsnObjectIdentifier> aIndexes;
    std::vector<std::vector<AsnAny>> aaValues;
    for (const ProcNetSocket& socket : ParseProcNetTable(file.m_strBytes)) {
        AsnObjectIdentifier index;
        AppendAddress(index, socket.m_abLocalAddress);
        index.push_back(socket.m_nLocalPort);
        if (table.m_nColumns == kTcpColumns) {
            int nState = RfcTcpConnState(socket.m_nKernelState);
            // A state without an RFC number drops the row here, before either vector has grown:
            // aIndexes and aaValues must stay equal in length.
            if (nState == 0)
                continue;
            AppendAddress(index, socket.m_abRemoteAddress);
            index.push_back(socket.m_nRemotePort);
            // The order of the values matters: Answer takes column n from position n - 1, so the
            // state is column 1 and the remote port column 5.
            aaValues.push_back({Integer(nState), IpAddress(socket.m_abLocalAddress),
                                Integer(socket.m_nLocalPort), IpAddress(socket.m_abRemoteAddress),
                                Integer(socket.m_nRemotePort)});
        } else {
            aaValues.push_back({IpAddress(socket.m_abLocalAddress), Integer(socket.m_nLocalPort)});
        }
        aIndexes.push_back(std::move(index));
    }

    // Index order; of sockets that share an index (listeners on one port with
    // SO_REUSEPORT) the table can hold one.
    std::vector<std::size_t> aOrder(aIndexes.size());
    // Row numbers are sorted instead of the rows, so one order serves both vectors. The stable
    // sort keeps file order among equal indexes, and the first of them is the row that stays.
    std::iota(aOrder.begin(), aOrder.end(), std::size_t{0});
    std::stable_sort(aOrder.begin(), aOrder.end(),
                     [&](std::size_t a, std::size_t b) { return aIndexes[a] < aIndexes[b]; });
    table.m_aIndexes.clear();
    table.m_aaValues.clear();
    for (std::size_t nRow : aOrder) {
        if (!table.m_aIndexes.empty() && table.m_aIndexes.back() == aIndexes[nRow])
            continue;
        table.m_aIndexes.push_back(std::move(aIndexes[nRow]));
        table.m_aaValues.push_back(std::move(aaValues[nRow]));
    }
    table.m_bRead = true;
    // The remembered row number belongs to the old rows; without this reset NamesLastAnswer could
    // index past the new ones.
    table.m_nLastColumn = 0;
    return true;
}

bool CInetMibView::NamesLastAnswer(const Table& table, const AsnObjectIdentifier& name) {
    if (table.m_nLastColumn == 0)
        return false;
    const AsnObjectIdentifier& entry = *table.m_pEntry;
    const AsnObjectIdentifier& index = table.m_aIndexes[table.m_nLastRow];
    return name.size() == entry.size() + 1 + index.size() &&
           name[entry.size()] == static_cast<std::uint32_t>(table.m_nLastColumn) &&
           std::equal(entry.begin(), entry.end(), name.begin()) &&
           std::equal(index.begin(), index.end(), name.begin() + entry.size() + 1);
}

// The query passes a binding as next and that binding's own name as the name to search from, so
// the first assignment here overwrites the name. Callers must be done with it before they call
// this.
void CInetMibView::Answer(Table& table, int nColumn, std::size_t nRow, SnmpVarBind& next) {
    const AsnObjectIdentifier& entry = *table.m_pEntry;
    const AsnObjectIdentifier& index = table.m_aIndexes[nRow];
    next.m_name.assign(entry.begin(), entry.end());
    next.m_name.push_back(static_cast<std::uint32_t>(nColumn));
    next.m_name.insert(next.m_name.end(), index.begin(), index.end());
    next.m_value = table.m_aaValues[nRow][static_cast<std::size_t>(nColumn - 1)];
    table.m_nLastColumn = nColumn;
    table.m_nLastRow = nRow;
}

bool CInetMibView::NextInTable(Table& table, const AsnObjectIdentifier& name, SnmpVarBind& next) {
    if (table.m_aIndexes.empty())
        return false;
    if (NamesLastAnswer(table, name)) {
        // The indexes are unique, so the next row follows; after a column's
        // last row comes the next column's first.
        if (table.m_nLastRow + 1 < table.m_aIndexes.size()) {
            Answer(table, table.m_nLastColumn, table.m_nLastRow + 1, next);
            return true;
        }
        if (table.m_nLastColumn < table.m_nColumns) {
            Answer(table, table.m_nLastColumn + 1, 0, next);
            return true;
        }
        table.m_nLastColumn = 0;
        return false;
    }
    // Searches when the name is not the last answer. A name inside the column gets the first index
    // greater than its rest, whether or not the name itself exists; a name before the column gets
    // its first row; a name past it tries the next column. With the entry as E, E.1 has an empty
    // rest and gives the first row of column 1, while the last row of E.2 finds nothing greater
    // and column 3 answers its first row.
    for (int nColumn = 1; nColumn <= table.m_nColumns; ++nColumn) {
        AsnObjectIdentifier column = *table.m_pEntry;
        column.push_back(static_cast<std::uint32_t>(nColumn));
        auto itRow = table.m_aIndexes.begin();
        if (StartsWith(name, column)) {
            AsnObjectIdentifier tail(name.begin() + static_cast<std::ptrdiff_t>(column.size()),
                                     name.end());
            itRow = std::upper_bound(table.m_aIndexes.begin(), table.m_aIndexes.end(), tail);
        } else if (!(name < column)) {
            continue;
        }
        if (itRow == table.m_aIndexes.end())
            continue;
        Answer(table, nColumn, static_cast<std::size_t>(itRow - table.m_aIndexes.begin()), next);
        return true;
    }
    table.m_nLastColumn = 0;
    return false;
}

bool CInetMibView::SnmpExtensionQuery(BYTE bPduType, SnmpVarBindList& varBinds,
                                      AsnInteger32& nErrorStatus, AsnInteger32& nErrorIndex) {
    if (bPduType != SNMP_PDU_GETNEXT)
        return false;
    std::lock_guard lock(m_mutex);
    nErrorStatus = SNMP_ERRORSTATUS_NOERROR;
    nErrorIndex = 0;
    for (std::size_t nBinding = 0; nBinding < varBinds.size(); ++nBinding) {
        SnmpVarBind& varBind = varBinds[nBinding];
        bool bAnswered = false;
        for (Table* pTable : {&m_tcp, &m_udp}) {
            // The first table whose end lies beyond the name answers. A name before tcpConnTable
            // goes to TCP; 1.3.6.1.2.1.6.14, the answer at TCP's end, is not less than itself and
            // so goes on to UDP.
            if (!(varBind.m_name < pTable->m_following))
                continue;
            if ((!pTable->m_bRead || !NamesInstance(varBind.m_name, *pTable->m_pEntry)) &&
                !Read(*pTable))
                return false;
            if (!NextInTable(*pTable, varBind.m_name, varBind)) {
                varBind.m_name = pTable->m_following;
                varBind.m_value = AsnAny{};
            }
            bAnswered = true;
            break;
        }
        // The first binding without an answer is the one reported, counted from 1; later bindings
        // are still worked through, and the call returns true.
        if (!bAnswered && nErrorStatus == SNMP_ERRORSTATUS_NOERROR) {
            nErrorStatus = SNMP_ERRORSTATUS_NOSUCHNAME;
            nErrorIndex = static_cast<AsnInteger32>(nBinding + 1);
        }
    }
    return true;
}

bool LoadInetMibView(SnmpExtensionEntryPoints& entryPoints, DWORD& dwError) {
    for (const char* pszTable : {"/proc/net/tcp", "/proc/net/udp"}) {
        if (access(pszTable, R_OK) != 0) {
            dwError = LoadError(errno);
            return false;
        }
    }
    // Both entry points hold the shared pointer, so the view lives as long as either of them. Each
    // load makes a new view with its own rows and walk position.
    auto pView = std::make_shared<CInetMibView>();
    entryPoints.m_pfnSnmpExtensionInit = [pView](DWORD dwTimeZeroReference) {
        return pView->SnmpExtensionInit(dwTimeZeroReference);
    };
    entryPoints.m_pfnSnmpExtensionQuery = [pView](BYTE bPduType, SnmpVarBindList& varBinds,
                                                  AsnInteger32& nErrorStatus,
                                                  AsnInteger32& nErrorIndex) {
        return pView->SnmpExtensionQuery(bPduType, varBinds, nErrorStatus, nErrorIndex);
    };
    return true;
}

} // namespace nivlor
