// The MIB-II agent of this machine, standing in for "inetmib1.dll": it
// answers GETNEXT over tcpConnTable (1.3.6.1.2.1.6.13) and udpTable
// (1.3.6.1.2.1.7.5) from the kernel's IPv4 socket tables, /proc/net/tcp and
// /proc/net/udp.
//
// Instances are ordered as RFC 1213 orders them: a TCP connection's index is
// its local address (four components, one a byte), local port, remote
// address and remote port; a UDP listener's its local address and port.
// Columns come one after the other, every column's instances in index order.
// A GETNEXT past a table's last instance answers the identifier that follows
// the table's subtree (1.3.6.1.2.1.6.14, 1.3.6.1.2.1.7.6) with a null value,
// as an extension agent does at the end of the view it supports; past the
// UDP table it answers noSuchName.
//
// Each table is read afresh when a request does not name one of its
// instances, which is how every walk starts; the rest of the walk is answered
// from that reading, so a walk sees one consistent table.
#pragma once

#include "platform/proc/proc_net_table.h"
#include "platform/net/snmp.h"

#include <mutex>
#include <string>
#include <vector>

namespace nivlor {

inline const AsnObjectIdentifier kTcpConnEntry = {1, 3, 6, 1, 2, 1, 6, 13, 1};
inline const AsnObjectIdentifier kUdpEntry = {1, 3, 6, 1, 2, 1, 7, 5, 1};

// RFC 1213's tcpConnState for the kernel's state number, 0 for a number it
// does not know.
int RfcTcpConnState(int nKernelState);

class CInetMibView {
public:
    // The folder holding the kernel's "tcp" and "udp" tables.
    explicit CInetMibView(std::string strTableFolder = "/proc/net");

    // True when both tables can be opened for reading.
    bool SnmpExtensionInit(DWORD dwTimeZeroReference);
    // GETNEXT only: every other request type fails. Each binding gets the
    // next object and its value; nErrorStatus is noSuchName, nErrorIndex the
    // binding's number from 1, when one has none. Fails when a table that
    // had to be read could not be.
    bool SnmpExtensionQuery(BYTE bPduType, SnmpVarBindList& varBinds, AsnInteger32& nErrorStatus,
                            AsnInteger32& nErrorIndex);

private:
    struct Table {
        const AsnObjectIdentifier* m_pEntry;
        std::string m_strFile;
        int m_nColumns;
        // The identifier right after the table's subtree.
        AsnObjectIdentifier m_following;
        // Each row's index components and the values of its columns, by index.
        std::vector<AsnObjectIdentifier> m_aIndexes{};
        std::vector<std::vector<AsnAny>> m_aaValues{};
        bool m_bRead = false;
        // The object answered last, column (0 for none) and row: a walk asks
        // for the one after it, found then without a search.
        int m_nLastColumn = 0;
        std::size_t m_nLastRow = 0;
    };

    bool Read(Table& table);
    // False when the object after name is beyond the table's subtree.
    static bool NextInTable(Table& table, const AsnObjectIdentifier& name, SnmpVarBind& next);
    // True when name is the object answered last.
    static bool NamesLastAnswer(const Table& table, const AsnObjectIdentifier& name);
    static void Answer(Table& table, int nColumn, std::size_t nRow, SnmpVarBind& next);

    std::mutex m_mutex;
    Table m_tcp;
    Table m_udp;
};

// The loader of this view: the entry points of a view of its own, or false
// with ERROR_MOD_NOT_FOUND or ERROR_ACCESS_DENIED when the kernel's tables
// cannot be read.
bool LoadInetMibView(SnmpExtensionEntryPoints& entryPoints, DWORD& dwError);

} // namespace nivlor
