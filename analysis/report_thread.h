// The report thread: the monitor thread decides that a frame makes a report
// and queues it here; everything the report then costs (the name look-up,
// the log window and nivlor.log, the system log, the tray, the sound, the
// trojan removal and its questions, the mail) happens on this thread, in the
// order the frames came, so capture never waits for a report. The queue is
// bounded and so is the number of reports a minute: what is beyond either is
// counted and said in summary lines (report_flood.h).
#pragma once

#include "analysis/report_flood.h"
#include "settings/settings.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace nivlor {

inline constexpr std::size_t kReportQueueRoom = 4096;

// Where the queued reports go; every call is made on the report thread.
template <typename Report> class IReportWriter {
public:
    virtual ~IReportWriter() = default;
    // bJoinsRemoval: an earlier report of the same removal kind ran (or is
    // running) its removal since this one was queued, so this one only reports.
    virtual void Write(const Report& report, bool bJoinsRemoval) = 0;
    virtual void WriteSummary(const ReportSummary& summary) = 0;
    // Around the reports the thread took from the queue at once, so that
    // what they share (a look at the registry) is done once for all of them.
    virtual void BatchBegins() {}
    virtual void BatchEnds() {}
};

struct ReportQueueLimits {
    std::size_t m_nRoom = kReportQueueRoom;
    int m_nReportsPerMinute = kDefaultReportsPerMinute;
};

// Report is what the monitor thread hands over; nRemovalKind (-1 for none)
// names the trojan removal a report would start, so that infected reports
// of one kind that queue while its removal is pending or open join it.
template <typename Report> class CReportThread {
public:
    CReportThread(IReportWriter<Report>& writer, ReportQueueLimits limits)
        : m_writer(writer), m_nRoom(limits.m_nRoom), m_budget(limits.m_nReportsPerMinute),
          m_thread([this] { Run(); }) {}
    // Writes every report queued and every summary held, then ends the thread.
    ~CReportThread() {
        {
            std::lock_guard lock(m_mutex);
            m_bClosing = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    CReportThread(const CReportThread&) = delete;
    CReportThread& operator=(const CReportThread&) = delete;

    // On the monitor thread. False when the report is held back (the queue is
    // full or the minute's budget spent): it is then counted under strAttack.
    // fnAdmitted runs on a report that is queued, before the report thread
    // can see it, to start what its writing will wait for.
    bool Queue(Report report, const std::string& strAttack, std::uint32_t dwAddress,
               int nRemovalKind, const std::function<void(Report&)>& fnAdmitted = {},
               ReportClock::time_point now = ReportClock::now()) {
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.size() >= m_nRoom || !m_budget.Take(now)) {
                // Only a first report held back brings a summary due sooner
                // than the thread waits; later ones put it off.
                const bool bFirst = m_heldBack.IsEmpty();
                m_heldBack.Count(strAttack, dwAddress, now);
                if (bFirst)
                    m_wake.notify_all();
                return false;
            }
        }
        if (fnAdmitted)
            fnAdmitted(report);
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back({std::move(report), ++m_nLastQueued, nRemovalKind});
        }
        m_wake.notify_all();
        return true;
    }

    // Returns once every report queued before the call has been written.
    void Flush() {
        std::unique_lock lock(m_mutex);
        const std::uint64_t nTarget = m_nLastQueued;
        m_written.wait(lock, [&] { return m_nLastWritten >= nTarget; });
    }

private:
    struct Entry {
        Report m_report;
        std::uint64_t m_nSequence;
        int m_nRemovalKind;
    };
    static constexpr int kRemovalKinds = 8;

    void Run() {
        std::unique_lock lock(m_mutex);
        std::deque<Entry> batch;
        for (;;) {
            const ReportClock::time_point now = ReportClock::now();
            std::vector<ReportSummary> summaries = m_heldBack.TakeDue(now, m_bClosing && m_queue.empty());
            if (!summaries.empty()) {
                lock.unlock();
                for (const ReportSummary& summary : summaries)
                    m_writer.WriteSummary(summary);
                lock.lock();
                continue;
            }
            if (!m_queue.empty()) {
                // Everything queued so far, taken in one go: the monitor thread
                // meets the lock once for a whole burst, not once a report.
                batch.swap(m_queue);
                lock.unlock();
                WriteBatch(batch);
                batch.clear();
                lock.lock();
                continue;
            }
            if (m_bClosing && m_heldBack.IsEmpty())
                return;
            if (const auto due = m_heldBack.NextDue())
                m_wake.wait_until(lock, *due);
            else
                m_wake.wait(lock);
        }
    }

    // Without the lock; the removal marks are the report thread's alone.
    void WriteBatch(std::deque<Entry>& batch) {
        m_writer.BatchBegins();
        for (Entry& entry : batch) {
            const bool bRemoves =
                entry.m_nRemovalKind >= 0 && entry.m_nRemovalKind < kRemovalKinds;
            const bool bJoins =
                bRemoves && entry.m_nSequence <= m_anRemovalCovers[entry.m_nRemovalKind];
            m_writer.Write(entry.m_report, bJoins);
            if (bRemoves && !bJoins) {
                // Every report of the kind queued until the removal ended joins it.
                std::lock_guard lock(m_mutex);
                m_anRemovalCovers[entry.m_nRemovalKind] = m_nLastQueued;
            }
        }
        m_writer.BatchEnds();
        std::lock_guard lock(m_mutex);
        m_nLastWritten = batch.back().m_nSequence;
        m_written.notify_all();
    }

    IReportWriter<Report>& m_writer;
    const std::size_t m_nRoom;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::deque<Entry> m_queue;
    CReportBudget m_budget;
    CHeldBackReports m_heldBack;
    std::uint64_t m_nLastQueued = 0;
    std::uint64_t m_nLastWritten = 0;
    std::uint64_t m_anRemovalCovers[kRemovalKinds] = {};
    bool m_bClosing = false;
    std::thread m_thread;
};

} // namespace nivlor
