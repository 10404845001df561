// An attack report as one line of JSON, for log shippers reading the
// console's standard output.
#pragma once

#include "host/attack_record.h"

#include <string>

namespace nivlor {

// One object, the fields of the system log's copy, without a line end. Text
// is escaped as JSON requires; bytes above 0x7F are taken as Latin-1.
std::string FormatAttackJson(const AttackRecord& record);

// A flood's summary line as one object: summary, attack, reports, addresses,
// seconds.
std::string FormatSummaryJson(const ReportSummary& summary);

} // namespace nivlor
