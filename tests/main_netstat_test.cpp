// The Netstat tab's rows: against the real kernel in a network namespace of
// the test's own, and against a scripted agent for what no real agent does
// on request (failing, or answering for connections that come and go during
// a walk).
#include "inspect/main_netstat.h"
#include "platform/net/inet_mib.h"
#include "platform/net/reverse_lookup.h"
#include "platform/win32/event.h"
#include "support/isolated_network.h"
#include "support/test_sockets.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace nivlor {
namespace {

using namespace std::chrono_literals;
using Row = std::array<std::string, 4>;

// Stands in for the tab's list control and keeps the rows as text. A walk fills it from another
// thread while the test may read it, so each method takes the lock.
class CRecordingNetstatList : public INetstatList {
public:
    void DeleteAllItems() override {
        std::lock_guard lock(m_mutex);
        m_aRows.clear();
        ++m_nClears;
    }
    int InsertItem(int nItem, const std::string& strText) override {
        std::lock_guard lock(m_mutex);
        // An index past the end is brought back to the end, and the returned value is the place
        // really used: with two rows, index 9 inserts at 2 and returns 2.
        const auto nAt = std::min(static_cast<std::size_t>(nItem), m_aRows.size());
        m_aRows.insert(m_aRows.begin() + static_cast<std::ptrdiff_t>(nAt), Row{strText});
        return static_cast<int>(nAt);
    }
    void SetItemText(int nItem, int nSubItem, const std::string& strText) override {
        std::lock_guard lock(m_mutex);
        // at() throws for a row or column that does not exist, so a wrong index cannot pass
        // unnoticed.
        m_aRows.at(static_cast<std::size_t>(nItem)).at(static_cast<std::size_t>(nSubItem)) =
            strText;
    }
    // Returns a copy, so the caller can compare the rows after the lock is released.
    std::vector<Row> Rows() const {
        std::lock_guard lock(m_mutex);
        return m_aRows;
    }
    int Clears() const {
        std::lock_guard lock(m_mutex);
        return m_nClears;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Row> m_aRows;
    int m_nClears = 0;
};

std::string HostName() {
    char szName[256] = "";
    // The buffer starts zeroed and its last byte is kept out of the call, so the name is
    // terminated even if it was cut.
    gethostname(szName, sizeof szName - 1);
    return szName;
}

void SetStates(NetstatCommandStates& states, int nResolve, int nRefresh, int nConnectedPc) {
    states.m_nResolveEnabled = nResolve;
    states.m_nRefreshEnabled = nRefresh;
    states.m_nConnectedPcEnabled = nConnectedPc;
}

std::array<int, 3> States(const NetstatCommandStates& states) {
    return {states.m_nResolveEnabled, states.m_nRefreshEnabled, states.m_nConnectedPcEnabled};
}

TEST(TcpStateNameTest, NamesFollowRfc1213) {
    // Both sides of the named range are tried: 0 and -1 below it, 12 above it. "SEN_RECEIVED" is
    // the exact text the list shows.
    const std::pair<int, const char*> aCases[] = {
        {0, "???"},         {1, "CLOSED"},   {2, "LISTENING"}, {4, "SEN_RECEIVED"},
        {5, "ESTABLISHED"}, {9, "LAST_ACK"}, {10, "CLOSING"},  {11, "TIME_WAIT"},
        {12, "???"},        {-1, "???"},
    };
    for (const auto& [nState, pszName] : aCases)
        EXPECT_STREQ(TcpStateName(nState), pszName) << nState;
}

// ---- Against the real kernel

class NetstatKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::IsolateNetwork())
            GTEST_SKIP() << "cannot make a network namespace (needs root)";
        // The client's port must have no service name, so that it shows as a number.
        ASSERT_EQ(getservbyport(htons(kClientPort), "tcp"), nullptr);
        // One TCP listener is on every address and one on loopback. The connection to port 25 has
        // both its ends on this machine, so it appears in the table twice, once from each side.
        const int nAny = m_sockets.ListenTcp("0.0.0.0", 80);
        const int nLoopback = m_sockets.ListenTcp("127.0.0.1", 25);
        int nAccepted = -1;
        ASSERT_GE(nAny, 0);
        ASSERT_GE(
            m_sockets.ConnectTcp("127.0.0.1", kClientPort, "127.0.0.1", 25, nLoopback, nAccepted),
            0);
        ASSERT_GE(m_sockets.BindUdp("127.0.0.1", 137), 0);
    }

    // Builds a new CMainNetstat for each call, so no host name learned in one walk carries over to
    // the next. The list is shared, and a later walk replaces the rows of the earlier one.
    std::vector<Row> Walk(bool bResolve, bool bEstablishedOnly,
                          CMainNetstat::HostNameResolver fnResolve = &SystemHostName) {
        CMainNetstat netstat(m_list, m_states, &LoadInetMibView, std::move(fnResolve));
        EXPECT_TRUE(netstat.IsAvailable()) << netstat.GetLoadError();
        netstat.Refresh(bResolve, bEstablishedOnly);
        // Refresh returns while the walk is still running, so the rows are complete only after
        // this wait.
        netstat.WaitForWalks();
        return m_list.Rows();
    }

    static constexpr std::uint16_t kClientPort = 40001;
    const std::string m_strHost = HostName();
    test::CTestSockets m_sockets;
    CRecordingNetstatList m_list;
    NetstatCommandStates m_states;
};

TEST_F(NetstatKernelTest, ListsEveryConnectionAndListenerInIndexOrder) {
    const std::vector<Row> aExpected = {
        {"TCP", m_strHost + ":http", "0.0.0.0:0", "LISTENING"},
        {"TCP", m_strHost + ":smtp", "0.0.0.0:0", "LISTENING"},
        {"TCP", m_strHost + ":smtp", "localhost:40001", "ESTABLISHED"},
        {"TCP", m_strHost + ":40001", "localhost:smtp", "ESTABLISHED"},
        {"UDP", m_strHost + ":netbios-ns", "*.*.*.*", "LISTENING"},
    };
    EXPECT_EQ(Walk(false, false), aExpected);
    // Loopback and the unspecified address are named without a look-up.
    EXPECT_EQ(Walk(true, false), aExpected);
}

TEST_F(NetstatKernelTest, EstablishedOnlyDropsListenersAndEveryUdpRow) {
    const std::vector<Row> aExpected = {
        {"TCP", m_strHost + ":smtp", "localhost:40001", "ESTABLISHED"},
        {"TCP", m_strHost + ":40001", "localhost:smtp", "ESTABLISHED"},
    };
    EXPECT_EQ(Walk(false, true), aExpected);
}

TEST_F(NetstatKernelTest, OtherAddressesAreDottedUnlessTheyHaveAName) {
    const int nListener = m_sockets.ListenTcp("127.0.0.2", 21);
    int nAccepted = -1;
    ASSERT_GE(m_sockets.ConnectTcp("127.0.0.3", 40005, "127.0.0.2", 21, nListener, nAccepted), 0);
    in_addr named{};
    // inet_pton stores the address in network byte order, the order in which the resolver is given
    // its addresses, so the two compare without conversion.
    inet_pton(AF_INET, "127.0.0.2", &named);
    auto fnResolve = [dwNamed = named.s_addr](std::uint32_t dwAddress) {
        return dwAddress == dwNamed ? std::string("ftp.example") : std::string();
    };

    // Keeps the rows that have the text in either the local or the remote column, which separates
    // this connection from those made in SetUp.
    auto fnRowsOf = [](const std::vector<Row>& aRows, const std::string& strPart) {
        std::vector<Row> aFound;
        for (const Row& row : aRows)
            if (row[1].find(strPart) != std::string::npos ||
                row[2].find(strPart) != std::string::npos)
                aFound.push_back(row);
        return aFound;
    };
    const std::vector<Row> aNumeric = {
        {"TCP", "127.0.0.2:ftp", "0.0.0.0:0", "LISTENING"},
        {"TCP", "127.0.0.2:ftp", "127.0.0.3:40005", "ESTABLISHED"},
        {"TCP", "127.0.0.3:40005", "127.0.0.2:ftp", "ESTABLISHED"},
    };
    EXPECT_EQ(fnRowsOf(Walk(false, false, fnResolve), ":40005"),
              std::vector<Row>(aNumeric.begin() + 1, aNumeric.end()));
    const std::vector<Row> aResolved = {
        {"TCP", "ftp.example:ftp", "127.0.0.3:40005", "ESTABLISHED"},
        {"TCP", "127.0.0.3:40005", "ftp.example:ftp", "ESTABLISHED"},
    };
    EXPECT_EQ(fnRowsOf(Walk(true, false, fnResolve), ":40005"), aResolved);
}

// A resolver that names the addresses of 127.0.1.0/24 and up whose last byte
// is not a multiple of ten, and counts what it is asked of them.
class CCountingResolver {
public:
    // The returned function keeps a pointer to this object, so the resolver must outlive the
    // CMainNetstat that uses it. The tests declare it first, and it is therefore destroyed last.
    CMainNetstat::HostNameResolver Make() {
        return [this](std::uint32_t dwAddress) {
            const std::uint32_t nHost = ntohl(dwAddress);
            if ((nHost >> 8) < 0x7F0001)
                return std::string();
            ++m_mapAsked[nHost];
            return (nHost & 0xFF) % 10 == 0 ? std::string()
                                            : "host-" + std::to_string(nHost & 0xFFFF);
        };
    }
    // Hands over the counts and leaves the map empty, so a second call reports the later walk
    // alone. The map has no lock; call this after WaitForWalks.
    std::map<std::uint32_t, int> TakeAsked() { return std::exchange(m_mapAsked, {}); }

private:
    std::map<std::uint32_t, int> m_mapAsked;
};

std::string TestAddress(int n) {
    return "127.0." + std::to_string(1 + n / 256) + "." + std::to_string(n % 256);
}

TEST_F(NetstatKernelTest, NamesAreKeptAndFailuresAreAskedOnceAWalk) {
    // Two listeners on each of 127.0.1.9 (named) and 127.0.1.10 (not named).
    for (int n : {9, 10})
        for (std::uint16_t nPort : {41000, 41001})
            ASSERT_GE(m_sockets.BindUdp(TestAddress(n).c_str(), nPort), 0);
    CCountingResolver resolver;
    CMainNetstat netstat(m_list, m_states, &LoadInetMibView, resolver.Make());
    netstat.Refresh(true, false);
    netstat.WaitForWalks();
    // Each address stands in two rows and is asked once, whether or not it has a name.
    EXPECT_EQ(resolver.TakeAsked(),
              (std::map<std::uint32_t, int>{{0x7F000109, 1}, {0x7F00010A, 1}}));
    const std::vector<Row> aRows = m_list.Rows();
    const std::vector<Row> aTail(aRows.end() - 4, aRows.end());
    const std::vector<Row> aExpected = {
        {"UDP", "host-265:41000", "*.*.*.*", "LISTENING"},
        {"UDP", "host-265:41001", "*.*.*.*", "LISTENING"},
        {"UDP", "127.0.1.10:41000", "*.*.*.*", "LISTENING"},
        {"UDP", "127.0.1.10:41001", "*.*.*.*", "LISTENING"},
    };
    EXPECT_EQ(aTail, aExpected);

    netstat.Refresh(true, false);
    netstat.WaitForWalks();
    EXPECT_EQ(resolver.TakeAsked(), (std::map<std::uint32_t, int>{{0x7F00010A, 1}}));
}

TEST_F(NetstatKernelTest, TheNameCacheIsBounded) {
    // Of every 256 addresses, 26 end in a multiple of ten and have no name. The extra hundred has
    // to make up for those as well, or the cache would not fill.
    const int kAddresses = static_cast<int>(CMainNetstat::kMaxCachedNames) + 100;
    for (int n = 0; n < kAddresses; ++n)
        ASSERT_GE(m_sockets.BindUdp(TestAddress(n).c_str(), 41002), 0) << TestAddress(n);
    CCountingResolver resolver;
    CMainNetstat netstat(m_list, m_states, &LoadInetMibView, resolver.Make());
    netstat.Refresh(true, false);
    netstat.WaitForWalks();
    // A full cache must not stop the look-ups: the addresses beyond the limit are still asked.
    EXPECT_EQ(resolver.TakeAsked().size(), static_cast<std::size_t>(kAddresses));
    EXPECT_EQ(netstat.GetCachedNameCount(), CMainNetstat::kMaxCachedNames);
}

TEST_F(NetstatKernelTest, AnAddressIsAskedOnceAWalkThoughItLeftTheBoundedCache) {
    // Each client address shows twice, as the remote end of the listener's
    // side and as the local end of its own, with more named addresses
    // between the two than the cache keeps.
    const int kAddresses = static_cast<int>(CMainNetstat::kMaxCachedNames) + 100;
    const int nListener = m_sockets.ListenTcp("127.0.0.1", 41003);
    ASSERT_GE(nListener, 0);
    for (int n = 0; n < kAddresses; ++n) {
        int nAccepted = -1;
        // Local port 0 lets the kernel choose the port; the client's address is what tells the
        // connections apart.
        ASSERT_GE(m_sockets.ConnectTcp(TestAddress(n).c_str(), 0, "127.0.0.1", 41003, nListener,
                                       nAccepted),
                  0)
            << TestAddress(n);
    }
    CCountingResolver resolver;
    CMainNetstat netstat(m_list, m_states, &LoadInetMibView, resolver.Make());
    netstat.Refresh(true, false);
    netstat.WaitForWalks();
    const std::map<std::uint32_t, int> mapAsked = resolver.TakeAsked();
    // The size shows that no address was left out, and the loop below that none was asked twice,
    // including those without a name.
    EXPECT_EQ(mapAsked.size(), static_cast<std::size_t>(kAddresses));
    for (const auto& [nAddress, nTimes] : mapAsked)
        EXPECT_EQ(nTimes, 1) << std::hex << nAddress;
}

// ---- Against a scripted agent

const AsnObjectIdentifier kAfterTcpConnTable = {1, 3, 6, 1, 2, 1, 6, 14};
// After the last row of a table, GETNEXT answers with a name beyond it. Such a name ends the walk
// of the UDP table, as 1.3.6.1.2.1.6.14 does for the connection table.
const AsnObjectIdentifier kAfterUdpTable = {1, 3, 6, 1, 2, 1, 7, 6};

struct Connection {
    std::array<BYTE, 4> m_abLocal;
    int m_nLocalPort;
    std::array<BYTE, 4> m_abRemote;
    int m_nRemotePort;
    int m_nState;
};

// A connection is identified in the table by its two ends: four address bytes and the port, first
// local, then remote. kWeb has the index 10.0.0.1.1025.10.0.0.9.80.
AsnObjectIdentifier Index(const Connection& connection) {
    const auto& l = connection.m_abLocal;
    const auto& r = connection.m_abRemote;
    return {l[0], l[1], l[2], l[3], static_cast<std::uint32_t>(connection.m_nLocalPort),
            r[0], r[1], r[2], r[3], static_cast<std::uint32_t>(connection.m_nRemotePort)};
}

// Builds the full name of one cell: the table's entry, the column, then the row's index. The
// column comes before the index, so walking in name order reads a whole column before the next one
// starts.
SnmpVarBind Answer(const AsnObjectIdentifier& entry, std::uint32_t nColumn,
                   const AsnObjectIdentifier& index, AsnAny value) {
    SnmpVarBind answer{entry, value};
    answer.m_name.push_back(nColumn);
    answer.m_name.insert(answer.m_name.end(), index.begin(), index.end());
    return answer;
}

AsnAny Integer(int nValue) {
    return {ASN_INTEGER, nValue, {}};
}

AsnAny Address(const std::array<BYTE, 4>& abAddress) {
    return {ASN_IPADDRESS, 0, abAddress};
}

// The answers of one column: one per connection, in the order given.
std::vector<SnmpVarBind> TcpColumn(std::uint32_t nColumn,
                                   const std::vector<Connection>& aConnections) {
    std::vector<SnmpVarBind> aAnswers;
    for (const Connection& c : aConnections) {
        // Listed in column order, so column 1 is the state and column 5 the remote port. nColumn
        // must be from 1 to 5, as it indexes this array less one.
        const AsnAny aValues[] = {Integer(c.m_nState), Address(c.m_abLocal),
                                  Integer(c.m_nLocalPort), Address(c.m_abRemote),
                                  Integer(c.m_nRemotePort)};
        aAnswers.push_back(Answer(kTcpConnEntry, nColumn, Index(c), aValues[nColumn - 1]));
    }
    return aAnswers;
}

// An agent that answers each request with the next step of its script, and
// can hold the first request until the test lets it go.
class CScriptedAgent {
public:
    // One reply of the script: either a failure, in which case the answer is ignored, or the
    // variable to hand back.
    struct Step {
        bool m_bFail = false;
        SnmpVarBind m_answer;
    };

    void Add(const std::vector<SnmpVarBind>& aAnswers) {
        for (const SnmpVarBind& answer : aAnswers)
            m_steps.push_back({false, answer});
    }
    // Queues the table as a walk reads it, column by column, and then the name beyond it that ends
    // the walk. A table of one connection takes 5 + 1 = 6 requests.
    void AddTcpTable(const std::vector<Connection>& aConnections) {
        for (std::uint32_t nColumn = 1; nColumn <= 5; ++nColumn)
            Add(TcpColumn(nColumn, aConnections));
        Add({{kAfterTcpConnTable, {}}});
    }
    void AddFailure() { m_steps.push_back({true, {}}); }
    // Call this before the walk starts: it sets the flag without the lock.
    void HoldFirstRequest() { m_bHold = true; }

    // The entry points call back into this agent, so it must outlive the CMainNetstat that was
    // given the loader.
    SnmpExtensionLoader Loader() {
        return [this](SnmpExtensionEntryPoints& entryPoints, DWORD&) {
            entryPoints.m_pfnSnmpExtensionInit = [](DWORD) { return true; };
            entryPoints.m_pfnSnmpExtensionQuery = [this](BYTE bPduType, SnmpVarBindList& varBinds,
                                                         AsnInteger32& nStatus, AsnInteger32&) {
                return Query(bPduType, varBinds, nStatus);
            };
            return true;
        };
    }

    // True once a request waits at the hold (at most 10 seconds).
    bool WaitUntilHeld() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [this] { return m_bHeldNow; });
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_bHold = false;
        m_changed.notify_all();
    }
    int Requests() const {
        std::lock_guard lock(m_mutex);
        return m_nRequests;
    }

private:
    // Counts the request, reports whether it is being held, and then waits for the release.
    // Waiting gives up the lock, so Release and Requests can be called meanwhile. Without a hold
    // the wait ends at once; with one it ends after 10 seconds at the latest, so a failed test
    // does not hang.
    bool Query(BYTE bPduType, SnmpVarBindList& varBinds, AsnInteger32& nStatus) {
        std::unique_lock lock(m_mutex);
        ++m_nRequests;
        m_bHeldNow = m_bHold;
        m_changed.notify_all();
        m_changed.wait_for(lock, 10s, [this] { return !m_bHold; });
        m_bHeldNow = false;
        // Anything but a GETNEXT for a single variable fails, and so does a request after the
        // script has run out. A failing request also uses up its step, so the next one gets the
        // step after it.
        if (bPduType != SNMP_PDU_GETNEXT || varBinds.size() != 1 || m_steps.empty() ||
            m_steps.front().m_bFail) {
            if (!m_steps.empty())
                m_steps.pop_front();
            return false;
        }
        // The requested name is not looked at: the answers come in the order they were queued. A
        // script must therefore follow the order in which the walk asks.
        varBinds[0] = m_steps.front().m_answer;
        m_steps.pop_front();
        nStatus = SNMP_ERRORSTATUS_NOERROR;
        return true;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Step> m_steps;
    bool m_bHold = false;
    bool m_bHeldNow = false;
    int m_nRequests = 0;
};

// The last number is the state: 5 is ESTABLISHED, 2 in kListener is LISTENING.
const Connection kWeb = {{10, 0, 0, 1}, 1025, {10, 0, 0, 9}, 80, 5};
const Connection kMail = {{10, 0, 0, 1}, 1026, {10, 0, 0, 9}, 25, 5};
const Connection kListener = {{0, 0, 0, 0}, 139, {0, 0, 0, 0}, 0, 2};
const Row kWebRow = {"TCP", "10.0.0.1:1025", "10.0.0.9:http", "ESTABLISHED"};
const Row kMailRow = {"TCP", "10.0.0.1:1026", "10.0.0.9:smtp", "ESTABLISHED"};

class NetstatScriptTest : public ::testing::Test {
protected:
    CScriptedAgent m_agent;
    CRecordingNetstatList m_list;
    NetstatCommandStates m_states;
};

TEST_F(NetstatScriptTest, AFailedTcpRequestShowsNothingAndRestoresTheStates) {
    // The state column has been read for both connections when the third request fails, so two
    // half-filled rows exist and must not reach the list.
    m_agent.Add(TcpColumn(1, {kWeb, kMail}));
    m_agent.AddFailure();
    CMainNetstat netstat(m_list, m_states, m_agent.Loader());
    // A mixed pattern tells restoring apart from switching all three commands on or off.
    SetStates(m_states, 1, 0, 1);
    netstat.Refresh(false, false);
    netstat.WaitForWalks();
    EXPECT_TRUE(m_list.Rows().empty());
    EXPECT_EQ(States(m_states), (std::array<int, 3>{1, 0, 1}));
    EXPECT_FALSE(netstat.GetBusyEvent()->IsSignalled());
}

TEST_F(NetstatScriptTest, AFailedUdpRequestKeepsTheTcpRowsAndEnablesTheCommands) {
    m_agent.AddTcpTable({kWeb});
    // One UDP address is read before the failure. Its row lacks the port and must not be shown,
    // while the finished TCP row is.
    m_agent.Add({Answer(kUdpEntry, 1, {0, 0, 0, 0, 137}, Address({0, 0, 0, 0}))});
    m_agent.AddFailure();
    CMainNetstat netstat(m_list, m_states, m_agent.Loader());
    // Starting from zeros shows that this failure enables the commands; putting the old states
    // back would leave them at 0.
    SetStates(m_states, 0, 0, 0);
    netstat.Refresh(false, false);
    netstat.WaitForWalks();
    EXPECT_EQ(m_list.Rows(), std::vector<Row>{kWebRow});
    EXPECT_EQ(States(m_states), (std::array<int, 3>{1, 1, 1}));
    EXPECT_FALSE(netstat.GetBusyEvent()->IsSignalled());
}

TEST_F(NetstatScriptTest, ASecondWalkWhileOneRunsEndsAtOnce) {
    m_agent.HoldFirstRequest();
    m_agent.AddTcpTable({kWeb});
    m_agent.Add({{kAfterUdpTable, {}}});
    CMainNetstat netstat(m_list, m_states, m_agent.Loader());
    SetStates(m_states, 1, 1, 1);
    netstat.Refresh(false, false);
    // From here until Release the first walk stands inside its first request, so the checks below
    // see it in the middle of its work.
    ASSERT_TRUE(m_agent.WaitUntilHeld());
    EXPECT_TRUE(netstat.GetBusyEvent()->IsSignalled());
    EXPECT_EQ(States(m_states), (std::array<int, 3>{0, 0, 0}));

    // A second walk on a thread of its own returns without asking the agent.
    auto second = std::async(std::launch::async, [&netstat] { netstat.RefreshTable(); });
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    // The count still stands at the one held request, so the second walk did not reach the agent.
    EXPECT_EQ(m_agent.Requests(), 1);

    m_agent.Release();
    netstat.WaitForWalks();
    EXPECT_EQ(m_list.Rows(), std::vector<Row>{kWebRow});
    EXPECT_EQ(States(m_states), (std::array<int, 3>{1, 1, 1}));
    // Five columns of one connection, the name that ends the TCP table and the one that ends the
    // UDP table: 5 + 1 + 1 = 7.
    EXPECT_EQ(m_agent.Requests(), 7);
}

TEST_F(NetstatScriptTest, AnswersGoToTheRowOfTheirInstance) {
    // kMail closes after its state was read; kListener opens after the state
    // column: later columns answer for kWeb and kListener.
    m_agent.Add(TcpColumn(1, {kWeb, kMail}));
    // Each later column puts kListener first, where the state column had kWeb. Filling rows by
    // position would give kWeb the listener's values. Matched by index, kListener finds no row and
    // is passed over, and kMail's row stays incomplete and is not shown.
    for (std::uint32_t nColumn = 2; nColumn <= 5; ++nColumn)
        m_agent.Add(TcpColumn(nColumn, {kListener, kWeb}));
    m_agent.Add({{kAfterTcpConnTable, {}}, {kAfterUdpTable, {}}});
    CMainNetstat netstat(m_list, m_states, m_agent.Loader());
    netstat.Refresh(false, false);
    netstat.WaitForWalks();
    EXPECT_EQ(m_list.Rows(), std::vector<Row>{kWebRow});
}

// Each case breaks the agent at another point. Error 126 is the loader's own, and 127 stands for a
// missing entry point. An init that returns false makes the tab unavailable too, but leaves no
// message.
TEST_F(NetstatScriptTest, AnAgentThatCannotBeUsedLeavesTheTabEmpty) {
    struct Case {
        const char* m_pszName;
        SnmpExtensionLoader m_fnLoad;
        std::string m_strMessage;
    };
    const std::string strTail = " in CMainNetstat::LoadInetMibEntryPoints(). NetStat would not "
                                "function properly.";
    auto fnQuery = [](BYTE, SnmpVarBindList&, AsnInteger32&, AsnInteger32&) { return true; };
    const Case aCases[] = {
        {"no agent",
         [](SnmpExtensionEntryPoints&, DWORD& dwError) {
             dwError = ERROR_MOD_NOT_FOUND;
             return false;
         },
         "Error calling LoadLibrary(...) #126" + strTail},
        {"no query entry",
         [](SnmpExtensionEntryPoints& entryPoints, DWORD&) {
             entryPoints.m_pfnSnmpExtensionInit = [](DWORD) { return true; };
             return true;
         },
         "Error calling SnmpExtensionQuery #127" + strTail},
        {"no init entry",
         [fnQuery](SnmpExtensionEntryPoints& entryPoints, DWORD&) {
             entryPoints.m_pfnSnmpExtensionQuery = fnQuery;
             return true;
         },
         "Error calling SnmpExtensionInit #127" + strTail},
        {"init fails",
         [fnQuery](SnmpExtensionEntryPoints& entryPoints, DWORD&) {
             entryPoints.m_pfnSnmpExtensionInit = [](DWORD) { return false; };
             entryPoints.m_pfnSnmpExtensionQuery = fnQuery;
             return true;
         },
         ""},
    };
    for (const Case& c : aCases) {
        CRecordingNetstatList list;
        // The stale row gives the clearing something to remove; without it an untouched list would
        // pass as well.
        list.InsertItem(0, "stale");
        CMainNetstat netstat(list, m_states, c.m_fnLoad);
        SetStates(m_states, 1, 1, 1);
        EXPECT_FALSE(netstat.IsAvailable()) << c.m_pszName;
        EXPECT_EQ(netstat.GetLoadError(), c.m_strMessage) << c.m_pszName;
        netstat.InitPage(false, false);
        netstat.Refresh(true, true);
        netstat.WaitForWalks();
        EXPECT_TRUE(list.Rows().empty()) << c.m_pszName;
        // InitPage and Refresh together clear the list once, and neither changes the command
        // states.
        EXPECT_EQ(list.Clears(), 1) << c.m_pszName;
        EXPECT_EQ(States(m_states), (std::array<int, 3>{1, 1, 1})) << c.m_pszName;
    }
}

} // namespace
} // namespace nivlor
