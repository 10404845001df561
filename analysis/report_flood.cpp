/*
 * Rations reports by a budget that refills with time, and sums up those held back by type of
 * attack. Each type has a period with its report count, its first and last times and a count of
 * distinct addresses; taking a due period turns it into a summary and erases it, so the next
 * report of that type opens a new one. Nothing here locks: CReportThread makes its calls to the
 * budget and the held-back reports under its own mutex.
 */
#include "analysis/report_flood.h"

#include "platform/services/random_uuid.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdio>

namespace nivlor {

namespace {

// Exact up to 16,384 addresses in a table of 32,768 slots (128 KiB); the
// bitmap of 2^20 bits (128 KiB) estimates a million addresses within about 1%.
constexpr std::size_t kExactSlots = 32768;
constexpr std::size_t kExactMax = kExactSlots / 2;
constexpr std::size_t kBitmapBits = std::size_t{1} << 20;

// Spreads the address over all 32 bits, because the table and the bitmap use only the low bits as
// an index. Each step can be undone, so two addresses never share a full hash, though they can
// share its low bits.
std::uint32_t Mix(std::uint32_t dwValue) {
    dwValue ^= dwValue >> 16;
    dwValue *= 0x7feb352dU;
    dwValue ^= dwValue >> 15;
    dwValue *= 0x846ca68bU;
    dwValue ^= dwValue >> 16;
    return dwValue;
}

} // namespace

CReportBudget::CReportBudget(int nPerMinute, ReportClock::time_point start)
    : m_dCapacity(std::max(nPerMinute, 0)), m_dLeft(m_dCapacity), m_lastFill(start) {}

// Refills by the time passed, up to the capacity: at 600 a minute, 0.1 s brings back one report.
// Fractions are kept between calls, and a time not after the last fill adds nothing.
bool CReportBudget::Take(ReportClock::time_point now) {
    if (now > m_lastFill) {
        const double dSeconds = std::chrono::duration<double>(now - m_lastFill).count();
        m_dLeft = std::min(m_dCapacity, m_dLeft + dSeconds * m_dCapacity / 60.0);
        m_lastFill = now;
    }
    if (m_dLeft < 1.0)
        return false;
    m_dLeft -= 1.0;
    return true;
}

struct CAddressCount::Tables {
    // Slots hold address + 1, so 0 marks a free slot; 0.0.0.0 is kept apart.
    std::array<std::uint64_t, kExactSlots> m_anExact{};
    std::size_t m_nExact = 0;
    bool m_bZeroSeen = false;
    bool m_bOverflowed = false;
    std::bitset<kBitmapBits> m_bitmap;
};

// The special members are defined here because Tables is complete only in this file. A moved-from
// object has no tables, so it must not be used for Add or Count.
CAddressCount::CAddressCount() : m_pTables(std::make_unique<Tables>()) {}
CAddressCount::~CAddressCount() = default;
CAddressCount::CAddressCount(CAddressCount&&) noexcept = default;
CAddressCount& CAddressCount::operator=(CAddressCount&&) noexcept = default;

void CAddressCount::Add(std::uint32_t dwAddress) {
    Tables& tables = *m_pTables;
    const std::uint32_t dwHash = Mix(dwAddress);
    // The bitmap is fed from the first address on, so it already covers them all when the exact
    // table gives up.
    tables.m_bitmap.set(dwHash & (kBitmapBits - 1));
    if (tables.m_bOverflowed)
        return;
    if (dwAddress == 0) {
        tables.m_bZeroSeen = true;
        return;
    }
    const std::uint64_t nKey = std::uint64_t{dwAddress} + 1;
    for (std::size_t i = dwHash & (kExactSlots - 1);; i = (i + 1) & (kExactSlots - 1)) {
        if (tables.m_anExact[i] == nKey)
            return;
        if (tables.m_anExact[i] == 0) {
            // At most half the slots are ever filled, so a probe always meets a free one and the
            // loop ends. The 16,385th distinct non-zero address is not stored but switches Count
            // to the estimate.
            if (tables.m_nExact == kExactMax) {
                tables.m_bOverflowed = true;
                return;
            }
            tables.m_anExact[i] = nKey;
            ++tables.m_nExact;
            return;
        }
    }
}

std::uint64_t CAddressCount::Count() const {
    const Tables& tables = *m_pTables;
    if (!tables.m_bOverflowed)
        return tables.m_nExact + (tables.m_bZeroSeen ? 1 : 0);
    const double dBits = static_cast<double>(kBitmapBits);
    const double dZeros = dBits - static_cast<double>(tables.m_bitmap.count());
    // Linear counting: with half the bits still zero the estimate is 2^20 * ln 2, about 726,800. A
    // full bitmap would need the logarithm of 0, so it gives the value for one zero bit, about
    // 14.5 million.
    const double dEstimate = dZeros < 1.0 ? dBits * std::log(dBits) : -dBits * std::log(dZeros / dBits);
    // Never fewer than the exact table had counted before it filled.
    return std::max<std::uint64_t>(static_cast<std::uint64_t>(std::llround(dEstimate)),
                                   kExactMax + 1);
}

std::string SummaryLine(const ReportSummary& summary) {
    // A long attack name is cut off with the rest of the line at 511 characters.
    char szLine[512];
    std::snprintf(szLine, sizeof szLine, "%llu more reports of %s from %llu addresses in %d s",
                  static_cast<unsigned long long>(summary.m_nReports), summary.m_strAttack.c_str(),
                  static_cast<unsigned long long>(summary.m_nAddresses), summary.m_nSeconds);
    return szLine;
}

void CHeldBackReports::Count(const std::string& strAttack, std::uint32_t dwAddress,
                             ReportClock::time_point now) {
    auto [it, bNew] = m_periods.try_emplace(strAttack);
    Period& period = it->second;
    if (bNew) {
        period.m_nOrder = m_nNextOrder++;
        period.m_first = now;
    }
    period.m_last = now;
    ++period.m_nReports;
    period.m_addresses.Add(dwAddress);
}

// Reports at 0 s and 10 s make the summary due at 15 s; if they go on until 58 s, it is due at 60
// s, not 63 s.
ReportClock::time_point CHeldBackReports::DueAt(const Period& period) {
    return std::min(period.m_last + kFloodEasedAfter, period.m_first + kLongestSummaryPeriod);
}

std::vector<ReportSummary> CHeldBackReports::TakeDue(ReportClock::time_point now, bool bAll) {
    std::vector<std::pair<std::uint64_t, ReportSummary>> due;
    for (auto it = m_periods.begin(); it != m_periods.end();) {
        const Period& period = it->second;
        if (!bAll && DueAt(period) > now) {
            ++it;
            continue;
        }
        ReportSummary summary;
        summary.m_strAttack = it->first;
        summary.m_nReports = period.m_nReports;
        summary.m_nAddresses = period.m_addresses.Count();
        // Rounded up and at least 1: a single report spans no time and is given as 1 s, a span of
        // 1.2 s as 2 s.
        const auto seconds =
            std::chrono::ceil<std::chrono::seconds>(period.m_last - period.m_first);
        summary.m_nSeconds = static_cast<int>(std::max<std::chrono::seconds::rep>(seconds.count(), 1));
        summary.m_strLine = SummaryLine(summary);
        summary.m_strReportId = RandomUuid();
        due.emplace_back(period.m_nOrder, std::move(summary));
        it = m_periods.erase(it);
    }
    // The map runs by attack name, so the order of arrival has to be restored from the numbers
    // given in Count.
    std::sort(due.begin(), due.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ReportSummary> summaries;
    for (auto& [nOrder, summary] : due)
        summaries.push_back(std::move(summary));
    return summaries;
}

std::optional<ReportClock::time_point> CHeldBackReports::NextDue() const {
    std::optional<ReportClock::time_point> next;
    for (const auto& [strAttack, period] : m_periods)
        if (!next || DueAt(period) < *next)
            next = DueAt(period);
    return next;
}

} // namespace nivlor
