// The MIB-II view against the real kernel, inside a network namespace of the
// test's own so that only the test's sockets are in the tables.
#include "platform/net/inet_mib.h"
#include "support/isolated_network.h"
#include "support/test_sockets.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>

namespace nivlor {
namespace {

const AsnObjectIdentifier kTcpConnState = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
const AsnObjectIdentifier kUdpLocalAddress = {1, 3, 6, 1, 2, 1, 7, 5, 1, 1};
const AsnObjectIdentifier kAfterTcpConnTable = {1, 3, 6, 1, 2, 1, 6, 14};
const AsnObjectIdentifier kAfterUdpTable = {1, 3, 6, 1, 2, 1, 7, 6};

AsnObjectIdentifier Oid(AsnObjectIdentifier prefix, std::initializer_list<std::uint32_t> tail) {
    prefix.insert(prefix.end(), tail);
    return prefix;
}

// A GETNEXT walk from start until the answer leaves the subtree of start's
// table (or 10,000 requests): every answer in order, the last one outside.
std::vector<SnmpVarBind> Walk(CInetMibView& view, const AsnObjectIdentifier& start) {
    const AsnObjectIdentifier entry(start.begin(), start.end() - 1);
    std::vector<SnmpVarBind> aAnswers;
    SnmpVarBindList varBinds(1);
    varBinds[0].m_name = start;
    for (int nRequest = 0; nRequest < 10000; ++nRequest) {
        AsnInteger32 nStatus = -1;
        AsnInteger32 nIndex = -1;
        if (!view.SnmpExtensionQuery(SNMP_PDU_GETNEXT, varBinds, nStatus, nIndex)) {
            ADD_FAILURE() << "request " << nRequest << " failed";
            break;
        }
        EXPECT_EQ(nStatus, SNMP_ERRORSTATUS_NOERROR);
        aAnswers.push_back(varBinds[0]);
        const AsnObjectIdentifier& name = varBinds[0].m_name;
        if (name.size() < entry.size() || !std::equal(entry.begin(), entry.end(), name.begin()))
            break;
    }
    return aAnswers;
}

// The index and state of each TCP row in walk order, of the rows whose local
// or remote port is one of anPorts: the namespace is the whole test
// program's, and other cases' sockets may still be open in it.
std::vector<std::pair<AsnObjectIdentifier, AsnAny>>
StatesOf(const std::vector<SnmpVarBind>& aWalk, std::initializer_list<std::uint32_t> anPorts) {
    std::vector<std::pair<AsnObjectIdentifier, AsnAny>> aRows;
    for (const SnmpVarBind& answer : aWalk) {
        if (answer.m_name.size() != 20 ||
            !std::equal(kTcpConnState.begin(), kTcpConnState.end(), answer.m_name.begin()))
            continue;
        AsnObjectIdentifier index(answer.m_name.begin() + 10, answer.m_name.end());
        if (std::find(anPorts.begin(), anPorts.end(), index[4]) != anPorts.end() ||
            std::find(anPorts.begin(), anPorts.end(), index[9]) != anPorts.end())
            aRows.emplace_back(std::move(index), answer.m_value);
    }
    return aRows;
}

class InetMibViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::IsolateNetwork())
            GTEST_SKIP() << "cannot make a network namespace (needs root)";
        ASSERT_TRUE(m_view.SnmpExtensionInit(0));
    }

    CInetMibView m_view;
    test::CTestSockets m_sockets;
};

TEST_F(InetMibViewTest, TcpConnectionsComeInIndexOrderWithRfcStates) {
    const int nAny = m_sockets.ListenTcp("0.0.0.0", 80);
    const int nLoopback = m_sockets.ListenTcp("127.0.0.1", 25);
    int nAccepted = -1;
    int nClosingAccepted = -1;
    ASSERT_GE(m_sockets.ConnectTcp("127.0.0.1", 40001, "127.0.0.1", 25, nLoopback, nAccepted), 0);
    // This end sends its FIN: it waits in FIN_WAIT2, the other end in CLOSE_WAIT.
    const int nClosing =
        m_sockets.ConnectTcp("127.0.0.1", 40002, "0.0.0.0", 80, nAny, nClosingAccepted);
    ASSERT_GE(nClosing, 0);
    ASSERT_EQ(shutdown(nClosing, SHUT_WR), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const std::vector<SnmpVarBind> aWalk = Walk(m_view, kTcpConnState);
    for (std::size_t n = 1; n < aWalk.size(); ++n)
        EXPECT_LT(aWalk[n - 1].m_name, aWalk[n].m_name) << "answer " << n;
    ASSERT_FALSE(aWalk.empty());
    EXPECT_EQ(aWalk.back().m_name, kAfterTcpConnTable);
    EXPECT_EQ(aWalk.back().m_value.m_asnType, ASN_NULL);

    // Local address, local port, remote address, remote port; 2 listen,
    // 5 established, 7 finWait2, 8 closeWait.
    const std::vector<std::pair<AsnObjectIdentifier, int>> aExpected = {
        {{0, 0, 0, 0, 80, 0, 0, 0, 0, 0}, 2},         {{127, 0, 0, 1, 25, 0, 0, 0, 0, 0}, 2},
        {{127, 0, 0, 1, 25, 127, 0, 0, 1, 40001}, 5}, {{127, 0, 0, 1, 80, 127, 0, 0, 1, 40002}, 8},
        {{127, 0, 0, 1, 40001, 127, 0, 0, 1, 25}, 5}, {{127, 0, 0, 1, 40002, 127, 0, 0, 1, 80}, 7},
    };
    const auto aRows = StatesOf(aWalk, {25, 80});
    ASSERT_EQ(aRows.size(), aExpected.size());
    for (std::size_t n = 0; n < aRows.size(); ++n) {
        EXPECT_EQ(aRows[n].first, aExpected[n].first) << "row " << n;
        EXPECT_EQ(aRows[n].second.m_asnType, ASN_INTEGER);
        EXPECT_EQ(aRows[n].second.m_nNumber, aExpected[n].second) << "row " << n;
    }

    // Every column of a row answers for the same index: the client's end.
    const AsnObjectIdentifier client = {127, 0, 0, 1, 40001, 127, 0, 0, 1, 25};
    std::vector<AsnAny> aValues;
    for (const SnmpVarBind& answer : aWalk)
        if (answer.m_name.size() == 20 &&
            AsnObjectIdentifier(answer.m_name.begin() + 10, answer.m_name.end()) == client)
            aValues.push_back(answer.m_value);
    ASSERT_EQ(aValues.size(), 5u);
    const std::array<BYTE, 4> abLoopback = {127, 0, 0, 1};
    EXPECT_EQ(aValues[1].m_asnType, ASN_IPADDRESS);
    EXPECT_EQ(aValues[1].m_abAddress, abLoopback);
    EXPECT_EQ(aValues[2].m_nNumber, 40001);
    EXPECT_EQ(aValues[3].m_abAddress, abLoopback);
    EXPECT_EQ(aValues[4].m_nNumber, 25);
}

TEST_F(InetMibViewTest, UdpListenersEndTheView) {
    ASSERT_GE(m_sockets.BindUdp("127.0.0.1", 137), 0);
    ASSERT_GE(m_sockets.BindUdp("0.0.0.0", 40003), 0);

    const std::vector<SnmpVarBind> aWalk = Walk(m_view, kUdpLocalAddress);
    const std::vector<SnmpVarBind> aExpected = {
        {Oid(kUdpLocalAddress, {0, 0, 0, 0, 40003}), {ASN_IPADDRESS, 0, {0, 0, 0, 0}}},
        {Oid(kUdpLocalAddress, {127, 0, 0, 1, 137}), {ASN_IPADDRESS, 0, {127, 0, 0, 1}}},
        {Oid(kUdpEntry, {2, 0, 0, 0, 0, 40003}), {ASN_INTEGER, 40003, {}}},
        {Oid(kUdpEntry, {2, 127, 0, 0, 1, 137}), {ASN_INTEGER, 137, {}}},
        {kAfterUdpTable, {}},
    };
    ASSERT_EQ(aWalk.size(), aExpected.size());
    for (std::size_t n = 0; n < aWalk.size(); ++n) {
        EXPECT_EQ(aWalk[n].m_name, aExpected[n].m_name) << "answer " << n;
        EXPECT_EQ(aWalk[n].m_value.m_asnType, aExpected[n].m_value.m_asnType) << "answer " << n;
        EXPECT_EQ(aWalk[n].m_value.m_nNumber, aExpected[n].m_value.m_nNumber) << "answer " << n;
        EXPECT_EQ(aWalk[n].m_value.m_abAddress, aExpected[n].m_value.m_abAddress) << "answer " << n;
    }

    // Past the view there is no next object; other requests are not served.
    SnmpVarBindList varBinds(1);
    varBinds[0].m_name = kAfterUdpTable;
    AsnInteger32 nStatus = 0;
    AsnInteger32 nIndex = 0;
    ASSERT_TRUE(m_view.SnmpExtensionQuery(SNMP_PDU_GETNEXT, varBinds, nStatus, nIndex));
    EXPECT_EQ(nStatus, SNMP_ERRORSTATUS_NOSUCHNAME);
    EXPECT_EQ(nIndex, 1);
    EXPECT_FALSE(m_view.SnmpExtensionQuery(SNMP_PDU_GET, varBinds, nStatus, nIndex));
}

TEST_F(InetMibViewTest, EachWalkReadsTheTableOnceAtItsStart) {
    ASSERT_GE(m_sockets.ListenTcp("127.0.0.1", 7001), 0);
    SnmpVarBindList varBinds(1);
    varBinds[0].m_name = kTcpConnState;
    AsnInteger32 nStatus = 0;
    AsnInteger32 nIndex = 0;
    ASSERT_TRUE(m_view.SnmpExtensionQuery(SNMP_PDU_GETNEXT, varBinds, nStatus, nIndex));

    // Opened during the walk: the walk goes on with the table it started with.
    ASSERT_GE(m_sockets.ListenTcp("127.0.0.1", 7002), 0);
    std::vector<std::uint32_t> anPorts;
    for (int nRequest = 0; nRequest < 100 && varBinds[0].m_name.size() == 20; ++nRequest) {
        const int nPort = varBinds[0].m_value.m_nNumber;
        if (varBinds[0].m_name[9] == 3 && (nPort == 7001 || nPort == 7002))
            anPorts.push_back(static_cast<std::uint32_t>(nPort));
        ASSERT_TRUE(m_view.SnmpExtensionQuery(SNMP_PDU_GETNEXT, varBinds, nStatus, nIndex));
    }
    EXPECT_EQ(anPorts, std::vector<std::uint32_t>{7001});

    const auto aNextWalk = StatesOf(Walk(m_view, kTcpConnState), {7001, 7002});
    ASSERT_EQ(aNextWalk.size(), 2u);
    EXPECT_EQ(aNextWalk[1].first[4], 7002u);
}

} // namespace
} // namespace nivlor
