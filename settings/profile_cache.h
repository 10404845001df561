// Profile values kept between reads, for callers that read the same few again
// and again (each attack report): a value is read from the registry again
// only when the registry file may have changed since (RegQueryChangeStamp),
// through this process or any other, so a WriteProfileInt is seen by the next
// read and a change made with nivlor-reg from the next report on. Each gives
// what its namesake in profile.h gives; any thread may call them.
#pragma once

#include <string>

namespace nivlor {

int GetCachedProfileInt(const char* section, const char* entry, int nDefault);
int GetCachedProfileIntInRange(const char* section, const char* entry, int nDefault, int nMin,
                               int nMax);
std::string GetCachedProfileString(const char* section, const char* entry,
                                   const char* pszDefault = "");

// While one lives, the cached reads of this thread take the registry's change
// stamp once, at the first of them, instead of at every read: for the values
// the reports of one batch read together. A hold no read falls into costs
// nothing. A change made meanwhile counts from the next hold on.
class CProfileCacheHold {
public:
    CProfileCacheHold();
    ~CProfileCacheHold();
    CProfileCacheHold(const CProfileCacheHold&) = delete;
    CProfileCacheHold& operator=(const CProfileCacheHold&) = delete;
};

} // namespace nivlor
