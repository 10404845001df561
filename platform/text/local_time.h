// The local time of a moment and the English names of its day and month,
// as the report and mail texts write them whatever the locale.
#pragma once

#include <ctime>

namespace nivlor {

// tTime in the process's time zone: TZ as it is now, the system's zone file
// as it was at most a second ago; false when it cannot be told.
bool ToLocalTime(std::time_t tTime, std::tm& local);

// "Sun" to "Sat" for tm_wday 0 to 6; "Jan" to "Dec" for tm_mon 0 to 11.
const char* EnglishWeekdayName(int nWeekday);
const char* EnglishMonthName(int nMonth);

} // namespace nivlor
