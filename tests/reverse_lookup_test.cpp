/*
 * Tests reverse look-ups of addresses on two levels. The first tests give CReverseLookup a
 * resolver they control and check what it keeps, how many look-ups may run or queue, and what a
 * caller gets once its wait runs out. The last two make real attack reports, directly and through
 * the monitor thread, against a name server that does not answer. Begin hands out a ticket without
 * waiting and Await collects its name, while LookUp gives the name in one call; an empty string
 * means no name.
 */
#include "analysis/attack_report.h"
#include "analysis/dispatch.h"
#include "analysis/monitor_settings.h"
#include "capture/monitor_thread.h"
#include "platform/net/capture_device.h"
#include "platform/net/reverse_lookup.h"
#include "settings/profile.h"
#include "support/decoded_packet.h"
#include "support/frame_builder.h"
#include "support/pcap_file.h"
#include "support/report_sandbox.h"
#include "support/silent_name_server.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nivlor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The result is in network byte order, as inet_pton stores it, so it can't be counted up directly;
// NthAddress swaps it first.
std::uint32_t Address(const char* pszDotted) {
    in_addr address{};
    inet_pton(AF_INET, pszDotted, &address);
    return address.s_addr;
}

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// A resolver that answers from its table once the test releases it, and
// counts its calls. Its state outlives the test for workers still waiting.
class CHeldResolver {
public:
    CHeldResolver() = default;
    // The tests declare the resolver before the CReverseLookup, so the look-up object goes first
    // and may leave workers blocked in the resolver. Releasing here wakes them instead of letting
    // them sit out their 10 s.
    ~CHeldResolver() { Release(); }

    // The returned function holds its own reference to the state, so a worker may still run it
    // after this object is gone. The call is counted before the wait, so Calls() includes look-ups
    // that are still blocked. Waiting gives up the mutex, which lets other workers enter and the
    // test call Release(). An address without an entry yields an empty string.
    CReverseLookup::Resolver Make() const {
        return [pState = m_pState](std::uint32_t dwAddress) {
            std::unique_lock lock(pState->m_mutex);
            ++pState->m_nCalls;
            pState->m_released.wait_for(lock, 10s, [&] { return pState->m_bReleased; });
            return pState->m_names[dwAddress];
        };
    }
    void SetName(const char* pszAddress, const char* pszName) {
        std::lock_guard lock(m_pState->m_mutex);
        m_pState->m_names[Address(pszAddress)] = pszName;
    }
    // The release is lasting: later calls no longer wait, so a test that releases first has a
    // resolver that answers at once.
    void Release() {
        std::lock_guard lock(m_pState->m_mutex);
        m_pState->m_bReleased = true;
        m_pState->m_released.notify_all();
    }
    int Calls() const {
        std::lock_guard lock(m_pState->m_mutex);
        return m_pState->m_nCalls;
    }

private:
    // m_mutex guards the other fields, which the test thread and the look-up workers both use.
    struct State {
        std::mutex m_mutex;
        std::condition_variable m_released;
        bool m_bReleased = false;
        int m_nCalls = 0;
        std::map<std::uint32_t, std::string> m_names;
    };
    std::shared_ptr<State> m_pState = std::make_shared<State>();
};

// wait bounds how long a caller waits, keep how long a result is held. The default of 300 s is far
// longer than these tests run, so expiry matters just where a test passes its own keep.
ReverseLookupLimits Limits(std::chrono::milliseconds wait, std::chrono::seconds keep = 300s) {
    ReverseLookupLimits limits;
    limits.m_wait = wait;
    limits.m_keep = keep;
    return limits;
}

TEST(ReverseLookupTest, AnswerAndFailureAreKeptForTheirTime) {
    CHeldResolver resolver;
    resolver.SetName("10.0.0.1", "one.example");
    resolver.Release();
    CReverseLookup lookup(resolver.Make());

    EXPECT_EQ(lookup.LookUp(Address("10.0.0.1"), Limits(5s)), "one.example");
    EXPECT_EQ(lookup.LookUp(Address("10.0.0.1"), Limits(5s)), "one.example");
    EXPECT_EQ(lookup.LookUp(Address("10.0.0.2"), Limits(5s)), "");
    EXPECT_EQ(lookup.LookUp(Address("10.0.0.2"), Limits(5s)), "");
    EXPECT_EQ(resolver.Calls(), 2);

    // Kept for no time at all: every look-up asks again.
    EXPECT_EQ(lookup.LookUp(Address("10.0.0.3"), Limits(5s, 0s)), "");
    EXPECT_EQ(lookup.LookUp(Address("10.0.0.3"), Limits(5s, 0s)), "");
    EXPECT_EQ(resolver.Calls(), 4);
}

TEST(ReverseLookupTest, LookUpThatRunsOutGivesNoNameAndIsNotWaitedForAgain) {
    CHeldResolver resolver;
    resolver.SetName("10.0.0.1", "late.example");
    CReverseLookup lookup(resolver.Make());

    Clock::time_point start = Clock::now();
    EXPECT_EQ(lookup.LookUp(Address("10.0.0.1"), Limits(100ms)), "");
    EXPECT_GE(Since(start), 100ms);
    // The second report from the address does not wait for the same silence.
    start = Clock::now();
    EXPECT_EQ(lookup.LookUp(Address("10.0.0.1"), Limits(5s)), "");
    // Up to 5 s were allowed and the resolver is still blocked, so a quick return shows that the
    // kept failure answered.
    EXPECT_LT(Since(start), 1s);
    EXPECT_EQ(resolver.Calls(), 1);

    // The late answer replaces the failure once it comes.
    resolver.Release();
    std::string strName;
    // A wait of 0 ms makes each try a mere peek at what is kept. The loop gives the late answer
    // about 500 * 10 ms = 5 s to arrive.
    for (int nTry = 0; nTry < 500 && strName.empty(); ++nTry) {
        std::this_thread::sleep_for(10ms);
        strName = lookup.LookUp(Address("10.0.0.1"), Limits(0ms));
    }
    EXPECT_EQ(strName, "late.example");
    // Still the first call: the polls neither started another look-up nor discarded the one under
    // way.
    EXPECT_EQ(resolver.Calls(), 1);
}

// A failed name service, unlike an address with no name, rests new look-ups
// for a while; what was kept still answers meanwhile.
TEST(ReverseLookupTest, AFailedNameServiceRestsNewLookUps) {
    struct Service {
        std::mutex m_mutex;
        bool m_bDown = false;
        int m_nCalls = 0;
    };
    auto pService = std::make_shared<Service>();
    // The numbers are 64 kept addresses, one worker, no queue and a rest of 300 ms after a failure
    // of the service.
    CReverseLookup lookup(
        [pService](std::uint32_t dwAddress) -> ResolvedName {
            std::lock_guard lock(pService->m_mutex);
            ++pService->m_nCalls;
            if (pService->m_bDown)
                return {"", true};
            // Leaving out the second value marks an ordinary answer, even when the name is empty.
            // The true returned above is what reports the service itself as failed.
            return {dwAddress == Address("10.0.3.1") ? "one.example" : ""};
        },
        64, 1, 0, 300ms);
    const auto Calls = [&] {
        std::lock_guard lock(pService->m_mutex);
        return pService->m_nCalls;
    };
    const auto SetDown = [&](bool bDown) {
        std::lock_guard lock(pService->m_mutex);
        pService->m_bDown = bDown;
    };

    EXPECT_EQ(lookup.LookUp(Address("10.0.3.1"), Limits(5s)), "one.example");
    // No name for an address: the next address is still looked up.
    EXPECT_EQ(lookup.LookUp(Address("10.0.3.2"), Limits(5s)), "");
    EXPECT_EQ(lookup.LookUp(Address("10.0.3.3"), Limits(5s)), "");
    EXPECT_EQ(Calls(), 3);

    SetDown(true);
    EXPECT_EQ(lookup.LookUp(Address("10.0.3.4"), Limits(5s)), "");
    // Taken after the failed look-up has returned, so the rest has already begun and failed +
    // 350ms lies beyond its 300 ms.
    const Clock::time_point failed = Clock::now();
    EXPECT_EQ(lookup.LookUp(Address("10.0.3.5"), Limits(5s)), "");
    EXPECT_EQ(lookup.LookUp(Address("10.0.3.1"), Limits(5s)), "one.example");
    if (Since(failed) < 300ms) {
        EXPECT_EQ(Calls(), 4);
    }

    SetDown(false);
    // Once the rest is over, new addresses are looked up again, this one too.
    std::this_thread::sleep_until(failed + 350ms);
    EXPECT_EQ(lookup.LookUp(Address("10.0.3.5"), Limits(5s)), "");
    EXPECT_EQ(Calls(), 5);
}

TEST(ReverseLookupTest, RunningLookUpsAndKeptAddressesAreBounded) {
    CHeldResolver held;
    CReverseLookup busy(held.Make(), 16, 1);
    // The caller gives up after 10 ms, but its look-up goes on occupying the only worker.
    EXPECT_EQ(busy.LookUp(Address("10.0.0.1"), Limits(10ms)), "");
    // The one worker still waits: another address gets no name at once.
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(busy.LookUp(Address("10.0.0.2"), Limits(5s)), "");
    EXPECT_LT(Since(start), 1s);
    EXPECT_EQ(held.Calls(), 1);

    CHeldResolver quick;
    quick.Release();
    CReverseLookup small(quick.Make(), 4);
    for (int n = 1; n <= 50; ++n)
        small.LookUp(Address(("10.0.1." + std::to_string(n)).c_str()), Limits(5s));
    EXPECT_LE(small.GetEntryCount(), 4u);
    // Fifty different addresses, one call apiece: dropping old entries to stay within four costs
    // no look-up.
    EXPECT_EQ(quick.Calls(), 50);
}

// 10.0.2.0 + n, so 10.0.2.n up to 255.
std::uint32_t NthAddress(int n) {
    return htonl(ntohl(Address("10.0.2.0")) + static_cast<std::uint32_t>(n));
}

// Polls, for a bounded time, until the late answer for dwAddress is kept.
std::string AwaitKeptName(CReverseLookup& lookup, std::uint32_t dwAddress) {
    std::string strName;
    // Gives up after about 5 s and returns an empty string, so a missing answer fails the caller's
    // comparison instead of hanging the test.
    for (int nTry = 0; nTry < 500 && strName.empty(); ++nTry) {
        std::this_thread::sleep_for(10ms);
        strName = lookup.LookUp(dwAddress, Limits(0ms));
    }
    return strName;
}

TEST(ReverseLookupTest, LookUpThatFindsThePoolAndItsQueueFullGetsNoNameAtOnceAndIsNotKept) {
    struct Case {
        std::size_t m_nWorkers;
        std::size_t m_nQueued;
    };
    const Case cases[] = {{1, 0}, {1, 3}, {4, 0}, {2, 6}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message()
                     << test.m_nWorkers << " workers, " << test.m_nQueued << " queued");
        CHeldResolver resolver;
        // The places there are while the resolver blocks: {2, 6} admits eight look-ups and turns
        // the ninth away.
        const int nAdmitted = static_cast<int>(test.m_nWorkers + test.m_nQueued);
        for (int n = 1; n <= nAdmitted + 1; ++n)
            resolver.SetName(("10.0.2." + std::to_string(n)).c_str(), "held.example");
        CReverseLookup lookup(resolver.Make(), 64, test.m_nWorkers, test.m_nQueued);

        std::vector<CReverseLookup::Ticket> admitted;
        // Begin is needed here because LookUp would wait for the first address, and the pool and
        // queue would not fill.
        for (int n = 1; n <= nAdmitted; ++n)
            admitted.push_back(lookup.Begin(NthAddress(n), Limits(10s)));
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(lookup.LookUp(NthAddress(nAdmitted + 1), Limits(10s)), "");
        EXPECT_LT(Since(start), 1s);

        resolver.Release();
        for (const CReverseLookup::Ticket& ticket : admitted)
            EXPECT_EQ(lookup.Await(ticket), "held.example");
        // The address turned away was not kept as a failure: it is asked now.
        EXPECT_EQ(lookup.LookUp(NthAddress(nAdmitted + 1), Limits(10s)), "held.example");
        // The refused attempt did not reach the resolver. For {2, 6} that makes eight admitted
        // calls plus one for the later retry.
        EXPECT_EQ(resolver.Calls(), nAdmitted + 1);
    }
}

TEST(ReverseLookupTest, WaitsCountFromBeginSoLookUpsStartedTogetherRunOutTogether) {
    constexpr int kLookUps = 1000;
    constexpr auto kWait = 200ms;
    CHeldResolver resolver;
    // The queue alone has room for all 1000 look-ups, so none is turned away, and a capacity of
    // 4096 keeps the failures from pushing each other out.
    CReverseLookup lookup(resolver.Make(), 4096, 4, kLookUps);

    const Clock::time_point start = Clock::now();
    std::vector<CReverseLookup::Ticket> tickets;
    for (int n = 0; n < kLookUps; ++n)
        tickets.push_back(lookup.Begin(NthAddress(n), Limits(kWait)));
    int nNamed = 0;
    for (const CReverseLookup::Ticket& ticket : tickets)
        nNamed += !lookup.Await(ticket).empty();
    // Were the wait counted from Await, collecting 1000 tickets in turn would take 1000 * 200 ms =
    // 200 s. Counted from Begin, the deadlines lie close together and the whole run stays under
    // 600 ms.
    const std::chrono::milliseconds took = Since(start);
    EXPECT_EQ(nNamed, 0);
    EXPECT_GE(took, kWait);
    EXPECT_LT(took, 3 * kWait);
    // Each one that ran out is kept as a failure.
    EXPECT_EQ(lookup.GetEntryCount(), static_cast<std::size_t>(kLookUps));
}

TEST(ReverseLookupTest, FullCacheMakesRoomByDroppingTheOldest) {
    struct Case {
        std::size_t m_nCapacity;
        int m_nStored;
    };
    const Case cases[] = {{1, 2}, {3, 4}, {4, 50}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.m_nStored << " addresses in " << test.m_nCapacity);
        CHeldResolver resolver;
        resolver.Release();
        CReverseLookup lookup(resolver.Make(), test.m_nCapacity);
        for (int n = 1; n <= test.m_nStored; ++n)
            lookup.LookUp(NthAddress(n), Limits(5s));
        EXPECT_EQ(lookup.GetEntryCount(), test.m_nCapacity);

        // The newest are still kept, the oldest is asked again.
        const int nFirstKept = test.m_nStored - static_cast<int>(test.m_nCapacity) + 1;
        // With {4, 50} the addresses 47 to 50 must still be kept, so the count stays at 50. They
        // are checked before address 1 is asked, since storing that one again drops another entry.
        // Address 1 then makes call 51.
        for (int n = nFirstKept; n <= test.m_nStored; ++n)
            lookup.LookUp(NthAddress(n), Limits(5s));
        EXPECT_EQ(resolver.Calls(), test.m_nStored);
        lookup.LookUp(NthAddress(1), Limits(5s));
        EXPECT_EQ(resolver.Calls(), test.m_nStored + 1);
    }
}

TEST(ReverseLookupTest, AnswerOfAQueuedLookUpWhoseWaiterGaveUpIsStillKept) {
    CHeldResolver resolver;
    resolver.SetName("10.0.0.1", "first.example");
    resolver.SetName("10.0.0.2", "queued.example");
    // One worker and one queue place, so these two addresses fill the pool.
    CReverseLookup lookup(resolver.Make(), 16, 1, 1);

    const CReverseLookup::Ticket first = lookup.Begin(Address("10.0.0.1"), Limits(5s));
    // The one worker holds the first; the second waits in the queue, and a
    // second caller of it joins the same look-up.
    const CReverseLookup::Ticket queued = lookup.Begin(Address("10.0.0.2"), Limits(50ms));
    const CReverseLookup::Ticket joined = lookup.Begin(Address("10.0.0.2"), Limits(50ms));
    EXPECT_EQ(lookup.Await(queued), "");
    EXPECT_EQ(lookup.Await(joined), "");

    resolver.Release();
    EXPECT_EQ(lookup.Await(first), "first.example");
    EXPECT_EQ(AwaitKeptName(lookup, Address("10.0.0.2")), "queued.example");
    // One call per address: the joined caller shared the queued look-up, and the polling found its
    // kept answer without asking again.
    EXPECT_EQ(resolver.Calls(), 2);
}

TEST(ReverseLookupTest, EndsWithoutWaitingForAResolverThatBlocks) {
    CHeldResolver resolver;
    resolver.SetName("10.0.0.1", "late.example");
    // Two workers and four queue places take the six look-ups below exactly. The pointer lets the
    // test destroy the object at a chosen moment while the resolver lives on.
    auto pLookup = std::make_unique<CReverseLookup>(resolver.Make(), 16, 2, 4);
    for (int n = 1; n <= 6; ++n)
        pLookup->Begin(NthAddress(n), Limits(0ms));
    // Both workers must be inside the resolver before the object is destroyed; otherwise the test
    // would not show that destruction leaves blocked calls behind, and the final count of 2 would
    // not be settled.
    for (int nTry = 0; nTry < 500 && resolver.Calls() < 2; ++nTry)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(resolver.Calls(), 2);

    const Clock::time_point start = Clock::now();
    pLookup.reset();
    EXPECT_LT(Since(start), 1s);
    // The workers let go end once the resolver returns; the queued look-ups
    // were dropped with the object.
    resolver.Release();
    // Gives the released workers time to go on to the four queued look-ups if these had survived;
    // the count would then rise above 2.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(resolver.Calls(), 2);
}

constexpr int kLookupTimeoutMs = 1000;
// Time for the rest of a report beside the look-up, on a loaded machine.
constexpr auto kReportSlack = 1500ms;

// Reports made while the name server takes every query and answers none.
class SilentNameServerTest : public test::ReportSandbox {
protected:
    void SetUp() override {
        std::string strWhy;
        // Where the server can't start, the test is skipped with the reason. GTEST_SKIP returns
        // from this function, so the base SetUp does not run then.
        if (!m_server.Start(m_registry.Folder() + "/resolv.conf", strWhy))
            GTEST_SKIP() << strWhy;
        test::ReportSandbox::SetUp();
        // A skip or fatal failure inside the base SetUp returns from that function alone, so it
        // has to be checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(WriteProfileInt("Advanced", "LookupTimeout", kLookupTimeoutMs));
    }

    // As a member of the derived class it is destroyed before the sandbox, whose folder its
    // resolv.conf path points into.
    test::CSilentNameServer m_server;
};

TEST_F(SilentNameServerTest, EachReportEndsWithinTheBoundAndARepeatAtOnce) {
    // The sources differ so that each report has to ask the server; a repeated one would be
    // answered by the kept failure.
    const char* const apszSources[] = {"10.9.0.1", "10.9.0.2", "10.9.0.3", "10.9.0.4"};
    for (const char* pszSource : apszSources) {
        SCOPED_TRACE(pszSource);
        const DecodedPacket scan =
            test::MakePacket(FrameDirection::ToHost, pszSource, 1042, "10.0.0.1", 31337);
        const Clock::time_point start = Clock::now();
        ShowAttack(AttackType::AttackBackOrifice, scan, IpProtocolKind::Udp, false, m_host);
        const std::chrono::milliseconds took = Since(start);
        // It did ask the silent server, and gave up on it in time.
        EXPECT_GE(took, std::chrono::milliseconds(kLookupTimeoutMs - 100));
        // At most 1000 + 1500 = 2500 ms for a report.
        EXPECT_LE(took, std::chrono::milliseconds(kLookupTimeoutMs) + kReportSlack);
    }
    // Another source port but the same address: failures are kept by address, so this report does
    // not wait again.
    const DecodedPacket again =
        test::MakePacket(FrameDirection::ToHost, "10.9.0.1", 1043, "10.0.0.1", 31337);
    const Clock::time_point start = Clock::now();
    ShowAttack(AttackType::AttackBackOrifice, again, IpProtocolKind::Udp, false, m_host);
    EXPECT_LT(Since(start), 500ms);

    const std::vector<std::string> lines = m_host.m_log.Lines();
    // Five reports of five lines, with the source on the fourth line of each: index 3 for the
    // first, 3 * 5 + 3 = 18 for the fourth and 4 * 5 + 3 = 23 for the repeat. The empty brackets
    // are where a name would stand.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[3], "Source IP: 10.9.0.1 ()");
    EXPECT_EQ(lines[18], "Source IP: 10.9.0.4 ()");
    EXPECT_EQ(lines[23], "Source IP: 10.9.0.1 ()");
}

TEST_F(SilentNameServerTest, FramesReplayedMeanwhileAreAllAnalysed) {
    ASSERT_TRUE(WriteProfileInt("Advanced", "AnswerMode", 1));
    GetMonitorSettings(true);
    const std::string strCapture = m_registry.Folder() + "/pings.pcap";
    int nFrames = 0;
    {
        // The enclosing block ends the writer before the capture is opened for reading.
        test::CPcapWriter writer(strCapture);
        ASSERT_TRUE(writer.IsOpen());
        // Each round writes one ping from a new source, whose report has to wait for the silent
        // server, then 25 other UDP frames that come up behind it. That makes 4 * 26 = 104 frames.
        for (int nSource = 1; nSource <= 4; ++nSource) {
            const std::string strSource = "10.9.1." + std::to_string(nSource);
            writer.Write(test::UdpFrame(test::kHostMac, test::kPeerMac, strSource.c_str(), 1042,
                                        "10.0.0.1", 31337, test::BoPacket(4242, test::kBoPing)));
            for (int n = 0; n < 25; ++n)
                writer.Write(test::UdpFrame(test::kHostMac, test::kPeerMac, "10.0.0.9", 53,
                                            "10.0.0.1", 33000 + n, test::Bytes(40, 0x11)));
            nFrames += 26;
        }
    }
    CaptureOpenError error;
    std::unique_ptr<CPcapCaptureDevice> pDevice =
        CPcapCaptureDevice::OpenFile(strCapture, test::kHostMac, error);
    ASSERT_TRUE(pDevice);
    // The monitor procedure runs on the test's own thread below, so the test can go on only if
    // receiving ends with the file.
    pDevice->EndReceivingAtEndOfInput();
    // A lambda that captured the unique_ptr itself could not be copied, which a std::function
    // demands. The shared holder gets round this, but the device is moved out on the first call,
    // so a second would return null.
    auto pShared = std::make_shared<std::unique_ptr<CPcapCaptureDevice>>(std::move(pDevice));

    // The counter is global and may already hold frames from earlier tests, so the difference is
    // what gets compared.
    const std::uint32_t nBefore = g_nTotalPacketsProcessed;
    const Clock::time_point start = Clock::now();
    MonitorThreadProc(m_host, [pShared](CaptureOpenError&) -> std::unique_ptr<ICaptureDevice> {
        return std::move(*pShared);
    });
    // Four reports at 2500 ms each bound the whole replay to 10 s; the other 100 frames must add
    // no look-up waits of their own.
    EXPECT_LE(Since(start), 4 * (std::chrono::milliseconds(kLookupTimeoutMs) + kReportSlack));
    EXPECT_EQ(g_nTotalPacketsProcessed - nBefore, static_cast<std::uint32_t>(nFrames));
    // Counts the lines that begin with the prefix, since rfind from position 0 can match nowhere
    // else. One per pinging source is expected.
    int nReports = 0;
    for (const std::string& strLine : m_host.m_log.Lines())
        nReports += strLine.rfind("Source IP: 10.9.1.", 0) == 0;
    EXPECT_EQ(nReports, 4);
}

} // namespace
} // namespace nivlor
