#include "platform/text/local_time.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace nivlor {

namespace {

// tzset reads the zone again; without TZ it looks at /etc/localtime each
// time, a file system call per report in a flood. So it runs when TZ
// changed, at once, and otherwise at most once a second, so that a zone the
// system is set to meanwhile counts from the next second.
void TakeTimeZone() {
    using Clock = std::chrono::steady_clock;
    static std::mutex mutex;
    static std::string strLastZone;
    static bool bLastZoneSet = false;
    static std::optional<Clock::time_point> nextLook;
    std::lock_guard lock(mutex);
    const char* pszZone = std::getenv("TZ");
    const Clock::time_point now = Clock::now();
    const bool bZoneSame = (pszZone != nullptr) == bLastZoneSet && (!pszZone || strLastZone == pszZone);
    if (bZoneSame && nextLook && now < *nextLook)
        return;
    tzset();
    bLastZoneSet = pszZone != nullptr;
    strLastZone = pszZone ? pszZone : "";
    nextLook = now + std::chrono::seconds(1);
}

} // namespace

bool ToLocalTime(std::time_t tTime, std::tm& local) {
    // localtime_r need not read the zone again, so it is taken here.
    TakeTimeZone();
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
