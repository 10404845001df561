// One cache a thread, emptied whenever the registry's change stamp moves. The registry is never called with the cache's lock held: a thread
// inside a registry transaction may read the profile too.
#include "settings/profile_cache.h"

#include "platform/win32/registry.h"
#include "settings/profile.h"

#include <initializer_list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>

namespace nivlor {
namespace {

// The callers name a fixed few values; past this many the cache starts afresh.
constexpr std::size_t kMaxCachedValues = 64;

using CachedValue = std::variant<int, std::string>;

// The stamp a hold of this thread took, at the first cached read inside it,
// so that a hold no read falls into costs nothing; none while no hold lives
// (or the stamp could not be taken).
struct HeldStamp {
    int m_nDepth = 0;
    bool m_bTaken = false;
    std::optional<RegChangeStamp> m_stamp;
};
thread_local HeldStamp t_held;

class CProfileCache {
public:
    // What fnRead gives, from the cache while the registry is unchanged.
    template <typename T, typename F> T Read(std::string strKey, F&& fnRead) {
        RegChangeStamp stamp;
        if (t_held.m_nDepth > 0 && !t_held.m_bTaken) {
            t_held.m_bTaken = true;
            if (RegQueryChangeStamp(stamp) == ERROR_SUCCESS)
                t_held.m_stamp = stamp;
        }
        if (t_held.m_nDepth > 0 && t_held.m_stamp)
            stamp = *t_held.m_stamp;
        else if (RegQueryChangeStamp(stamp) != ERROR_SUCCESS)
            return fnRead(); // the read meets the same failure and gives the default
        {
            std::lock_guard lock(m_mutex);
            if (m_stamp != stamp) {
                m_mapValues.clear();
                m_stamp = stamp;
            }
            const auto it = m_mapValues.find(strKey);
            if (it != m_mapValues.end())
                return std::get<T>(it->second);
        }
        // Read after the stamp: a change in between moves the next stamp.
        T value = fnRead();
        std::lock_guard lock(m_mutex);
        if (m_stamp == stamp) {
            if (m_mapValues.size() >= kMaxCachedValues)
                m_mapValues.clear();
            m_mapValues.emplace(std::move(strKey), value);
        }
        return value;
    }

private:
    std::mutex m_mutex;
    std::optional<RegChangeStamp> m_stamp;
    std::unordered_map<std::string, CachedValue> m_mapValues;
};

// One a thread: each thread reads the registry through a connection of its
// own, whose change stamp is its own, so one cache shared by two threads would
// be emptied by each in turn.
CProfileCache& Cache() {
    thread_local CProfileCache cache;
    return cache;
}

// The read's kind and every argument that shapes its answer, each ended by a NUL.
std::string CacheKey(std::initializer_list<std::string> parts) {
    std::string strKey;
    for (const std::string& strPart : parts) {
        strKey += strPart;
        strKey += '\0';
    }
    return strKey;
}

// A name as a part of the key: a missing one is not the empty one.
std::string Name(const char* pszName) {
    return pszName ? std::string("=") + pszName : std::string();
}

} // namespace

int GetCachedProfileInt(const char* section, const char* entry, int nDefault) {
    return Cache().Read<int>(
        CacheKey({"int", Name(section), Name(entry), std::to_string(nDefault)}),
        [&] { return GetProfileInt(section, entry, nDefault); });
}

int GetCachedProfileIntInRange(const char* section, const char* entry, int nDefault, int nMin,
                               int nMax) {
    return Cache().Read<int>(
        CacheKey({"range", Name(section), Name(entry), std::to_string(nDefault),
                  std::to_string(nMin), std::to_string(nMax)}),
        [&] { return GetProfileIntInRange(section, entry, nDefault, nMin, nMax); });
}

std::string GetCachedProfileString(const char* section, const char* entry, const char* pszDefault) {
    return Cache().Read<std::string>(
        CacheKey({"text", Name(section), Name(entry), Name(pszDefault)}),
        [&] { return GetProfileString(section, entry, pszDefault); });
}

CProfileCacheHold::CProfileCacheHold() {
    if (t_held.m_nDepth++ == 0) {
        t_held.m_bTaken = false;
        t_held.m_stamp.reset();
    }
}

CProfileCacheHold::~CProfileCacheHold() {
    if (--t_held.m_nDepth == 0) {
        t_held.m_bTaken = false;
        t_held.m_stamp.reset();
    }
}

} // namespace nivlor
