// The flood bound of the attack reports: the budget a minute, the count of
// distinct addresses, when a type's summary falls due and what it says; and
// the report thread over them: order, the queue's room, the removal that
// later infected reports join, and that no report goes uncounted.
#include "analysis/report_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace nivlor {
namespace {

using namespace std::chrono_literals;

const ReportClock::time_point kStart{};

TEST(ReportBudgetTest, LetsABurstOfAMinutesReportsThroughThenFillsEvenly) {
    CReportBudget budget(3000, kStart);
    int nTaken = 0;
    for (int i = 0; i < 5000; ++i)
        nTaken += budget.Take(kStart + 1s);
    EXPECT_EQ(nTaken, 3000);
    // Half a minute later half the budget is back, and never more than all of it.
    nTaken = 0;
    for (int i = 0; i < 5000; ++i)
        nTaken += budget.Take(kStart + 31s);
    EXPECT_EQ(nTaken, 1500);
    nTaken = 0;
    for (int i = 0; i < 5000; ++i)
        nTaken += budget.Take(kStart + 1h);
    EXPECT_EQ(nTaken, 3000);

    CReportBudget none(0, kStart);
    EXPECT_FALSE(none.Take(kStart + 1h));
}

TEST(AddressCountTest, IsExactForFewAddressesAndCloseForAFlood) {
    CAddressCount few;
    for (int nRound = 0; nRound < 3; ++nRound)
        for (std::uint32_t dwAddress : {0u, 1u, 0x0100007fu, 0xffffffffu, 0x0a000001u})
            few.Add(dwAddress);
    EXPECT_EQ(few.Count(), 5u);

    struct FloodCase {
        std::uint32_t m_nAddresses;
        double m_dTolerance;
    };
    for (const FloodCase& flood : {FloodCase{16384, 0.0}, FloodCase{16385, 0.02},
                                   FloodCase{200000, 0.02}, FloodCase{1000000, 0.03}}) {
        SCOPED_TRACE(flood.m_nAddresses);
        CAddressCount count;
        for (std::uint32_t i = 0; i < flood.m_nAddresses; ++i) {
            count.Add(0x0a000000u + i * 7919u);
            count.Add(0x0a000000u + i * 7919u);
        }
        EXPECT_NEAR(static_cast<double>(count.Count()), flood.m_nAddresses,
                    flood.m_nAddresses * flood.m_dTolerance);
    }
}

TEST(HeldBackReportsTest, ASummaryFallsDueOnceTheFloodEasesOrAMinuteAfterItsFirstReport) {
    CHeldBackReports held;
    EXPECT_FALSE(held.NextDue());
    // A short flood of scans, then quiet: due five seconds after the last.
    for (int i = 0; i < 10; ++i)
        held.Count("Possible TCP port scanning", 0x0a000001u + (i % 4), kStart + i * 100ms);
    EXPECT_EQ(held.NextDue(), kStart + 900ms + kFloodEasedAfter);
    EXPECT_TRUE(held.TakeDue(kStart + 5s).empty());
    std::vector<ReportSummary> summaries = held.TakeDue(kStart + 6s);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].m_strLine,
              "10 more reports of Possible TCP port scanning from 4 addresses in 1 s");
    EXPECT_TRUE(held.IsEmpty());

    // A flood that does not ease: due a minute after its first report.
    for (int i = 0; i <= 70; ++i)
        held.Count("Back Orifice scanning", static_cast<std::uint32_t>(i), kStart + i * 1s);
    summaries = held.TakeDue(kStart + 70s);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].m_nReports, 71u);
    EXPECT_EQ(summaries[0].m_nSeconds, 70);

    // Two types, each its own line, in the order their first reports came.
    held.Count("Back Orifice scanning", 1, kStart);
    held.Count("Possible TCP port scanning", 2, kStart + 1s);
    held.Count("Back Orifice scanning", 1, kStart + 2s);
    summaries = held.TakeDue(kStart, true);
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].m_strLine, "2 more reports of Back Orifice scanning from 1 addresses in 2 s");
    EXPECT_EQ(summaries[1].m_strLine,
              "1 more reports of Possible TCP port scanning from 1 addresses in 1 s");
}

struct Report {
    int m_nNumber;
    bool m_bInfected;
};

// Records what the report thread writes; an infected report that removes
// (does not join) waits until released, as a removal question waits for the user.
class CRecordingWriter : public IReportWriter<Report> {
public:
    void Write(const Report& report, bool bJoinsRemoval) override {
        std::unique_lock lock(m_mutex);
        m_anWritten.push_back(report.m_nNumber);
        if (report.m_bInfected && !bJoinsRemoval) {
            m_anRemovals.push_back(report.m_nNumber);
            m_changed.notify_all();
            m_changed.wait_for(lock, 10s, [&] { return m_bReleased; });
            m_bReleased = false;
        }
        m_changed.notify_all();
    }
    void WriteSummary(const ReportSummary& summary) override {
        std::lock_guard lock(m_mutex);
        m_summaries.push_back(summary);
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }
    bool AwaitRemovals(std::size_t nCount) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_anRemovals.size() >= nCount; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_anWritten;
    std::vector<int> m_anRemovals;
    std::vector<ReportSummary> m_summaries;
    bool m_bReleased = false;
};

TEST(ReportThreadTest, WritesInOrderAndHoldsBackWhatFindsTheQueueFullWithoutLosingACount) {
    CRecordingWriter writer;
    int nQueued = 0;
    {
        CReportThread<Report> thread(writer, {.m_nRoom = 8, .m_nReportsPerMinute = 1000000});
        // The first report is an infection whose question stays open, so the
        // queue fills behind it.
        ASSERT_TRUE(thread.Queue({0, true}, "infection", 1, 0));
        ++nQueued;
        ASSERT_TRUE(writer.AwaitRemovals(1));
        for (int i = 1; i <= 20; ++i)
            nQueued += thread.Queue({i, false}, "Back Orifice scanning", 100 + i, -1);
        EXPECT_EQ(nQueued, 9);
        writer.Release();
        thread.Flush();
        std::lock_guard lock(writer.m_mutex);
        EXPECT_EQ(writer.m_anWritten, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    }
    // The thread's end writes the summary of those held back.
    ASSERT_EQ(writer.m_summaries.size(), 1u);
    EXPECT_EQ(writer.m_summaries[0].m_nReports, 12u);
    EXPECT_EQ(writer.m_summaries[0].m_nAddresses, 12u);
    EXPECT_EQ(writer.m_summaries[0].m_strAttack, "Back Orifice scanning");
}

TEST(ReportThreadTest, InfectedReportsQueuedWhileARemovalIsOpenJoinItAndALaterOneStartsAnother) {
    CRecordingWriter writer;
    CReportThread<Report> thread(writer, {});
    constexpr int kNetBus = 0;
    constexpr int kBackOrifice = 2;
    ASSERT_TRUE(thread.Queue({1, true}, "NetBus", 1, kNetBus));
    ASSERT_TRUE(writer.AwaitRemovals(1));
    // While the question is open: more of the same kind, one of another kind.
    thread.Queue({2, true}, "NetBus", 1, kNetBus);
    thread.Queue({3, false}, "scan", 1, -1);
    thread.Queue({4, true}, "NetBus", 1, kNetBus);
    thread.Queue({5, true}, "Back Orifice", 1, kBackOrifice);
    writer.Release();
    ASSERT_TRUE(writer.AwaitRemovals(2));
    writer.Release();
    thread.Flush();
    // After the removal has ended, a new infection of the kind asks again.
    thread.Queue({6, true}, "NetBus", 1, kNetBus);
    ASSERT_TRUE(writer.AwaitRemovals(3));
    writer.Release();
    thread.Flush();
    std::lock_guard lock(writer.m_mutex);
    EXPECT_EQ(writer.m_anWritten, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(writer.m_anRemovals, (std::vector<int>{1, 5, 6}));
}

TEST(ReportThreadTest, ReportsBeyondTheMinutesBudgetAreCountedAndTheSumsAddUp) {
    CRecordingWriter writer;
    constexpr int kSent = 5000;
    int nQueued = 0;
    {
        CReportThread<Report> thread(writer, {.m_nRoom = 100000, .m_nReportsPerMinute = 3000});
        for (int i = 0; i < kSent; ++i)
            nQueued += thread.Queue({i, false}, "Back Orifice scanning",
                                    0x0a000000u + static_cast<std::uint32_t>(i), -1);
    }
    EXPECT_GE(nQueued, 3000);
    EXPECT_LT(nQueued, 3100);
    EXPECT_EQ(writer.m_anWritten.size(), static_cast<std::size_t>(nQueued));
    std::uint64_t nHeldBack = 0;
    for (const ReportSummary& summary : writer.m_summaries)
        nHeldBack += summary.m_nReports;
    EXPECT_EQ(writer.m_anWritten.size() + nHeldBack, static_cast<std::size_t>(kSent));
}

} // namespace
} // namespace nivlor
