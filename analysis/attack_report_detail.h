// Pieces of ShowAttack that tests reach directly.
#pragma once

#include "analysis/attack_report.h"

#include <ctime>
#include <string>

namespace nivlor::detail {

// "The time is Fri Dec 17 10:58:41 1999 [Local GMT bias +1:00]" for tTime in
// the process's time zone.
std::string FormatAttackTime(std::time_t tTime);

} // namespace nivlor::detail
