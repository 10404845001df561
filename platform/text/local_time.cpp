#include "platform/text/local_time.h"

namespace nivlor {

bool ToLocalTime(std::time_t tTime, std::tm& local) {
    // localtime_r need not read TZ again, so changes to it are picked up here.
    tzset();
    return localtime_r(&tTime, &local) != nullptr;
}

const char* EnglishWeekdayName(int nWeekday) {
    static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return kWeekdays[static_cast<unsigned>(nWeekday) % 7];
}

const char* EnglishMonthName(int nMonth) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return kMonths[static_cast<unsigned>(nMonth) % 12];
}

} // namespace nivlor
