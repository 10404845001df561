// The flood bound of the attack reports. Outside traffic decides how many
// reports there are, so their number is bounded: a budget of so many reports
// a minute, full at the start and filled again evenly, lets a burst through
// (a thousand scanners in a few seconds are all written one by one) and
// holds a flood back. A report beyond the budget, or one that finds the
// report queue full, is not written but counted by its type of attack, and
// one summary line a type says how many there were once the flood eases, at
// the latest a minute after the first of them. No report goes uncounted.
#pragma once

#include "host/attack_record.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nivlor {

using ReportClock = std::chrono::steady_clock;

// A type's summary is written once this long has passed without one more
// report of it held back, or once a minute has passed since the first.
inline constexpr std::chrono::seconds kFloodEasedAfter{5};
inline constexpr std::chrono::seconds kLongestSummaryPeriod{60};

class CReportBudget {
public:
    // nPerMinute reports a minute; 0 or less holds every report back.
    explicit CReportBudget(int nPerMinute, ReportClock::time_point start = ReportClock::now());
    // Takes one report from the budget; false when none is left now.
    bool Take(ReportClock::time_point now);

private:
    double m_dCapacity;
    double m_dLeft;
    ReportClock::time_point m_lastFill;
};

// The number of distinct addresses among those added: exact up to a bound of
// table room, estimated beyond it from a fixed bitmap (linear counting), so
// the memory a flood can take is fixed.
class CAddressCount {
public:
    CAddressCount();
    ~CAddressCount();
    CAddressCount(CAddressCount&&) noexcept;
    CAddressCount& operator=(CAddressCount&&) noexcept;

    void Add(std::uint32_t dwAddress);
    std::uint64_t Count() const;

private:
    struct Tables;
    std::unique_ptr<Tables> m_pTables;
};

// "%d more reports of %s from %d addresses in %d s"
std::string SummaryLine(const ReportSummary& summary);

class CHeldBackReports {
public:
    void Count(const std::string& strAttack, std::uint32_t dwAddress, ReportClock::time_point now);
    // The summaries due at now, or every one when bAll, each with its line;
    // those returned are forgotten. In order of the first report each holds.
    std::vector<ReportSummary> TakeDue(ReportClock::time_point now, bool bAll = false);
    // When the next summary falls due; none while nothing is held back.
    std::optional<ReportClock::time_point> NextDue() const;
    bool IsEmpty() const { return m_periods.empty(); }

private:
    struct Period {
        std::uint64_t m_nOrder = 0;
        std::uint64_t m_nReports = 0;
        CAddressCount m_addresses;
        ReportClock::time_point m_first;
        ReportClock::time_point m_last;
    };
    static ReportClock::time_point DueAt(const Period& period);

    std::map<std::string, Period> m_periods;
    std::uint64_t m_nNextOrder = 0;
};

} // namespace nivlor
