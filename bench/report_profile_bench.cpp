// The profile values one attack report reads (the look-up's wait and keep
// time, the warning sound switch and file, the system log switch) on a
// temporary registry holding each of them, read report after report with
// nothing changed in between: straight from the registry, and through the
// cache the report reads them with.
#include "platform/win32/registry.h"
#include "settings/profile.h"
#include "settings/profile_cache.h"
#include "settings/settings.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <stdlib.h>
#include <string>

namespace {

using namespace nivlor;

class CReportProfile {
public:
    CReportProfile() {
        std::string strPattern =
            (std::filesystem::temp_directory_path() / "nivlor-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string's own buffer, so strPattern holds
        // the real folder name only after the call has succeeded.
        if (mkdtemp(strPattern.data()))
            m_strFolder = strPattern;
        OpenRegistryStore(m_strFolder + "/registry.db");
        WriteProfileInt(kSectionAdvanced, kKeyLookupTimeout, 0);
        WriteProfileInt(kSectionAdvanced, kKeyLookupCacheTime, 300);
        WriteProfileInt(kSectionAdvanced, kKeySyslog, 0);
        // Has to be non-zero: ReadReportValues reads the warning sound only when this switch is
        // on, so with 0 the benchmark would time four reads instead of five.
        WriteProfileInt(kSectionSettings, kKeyPlayWarning, 1);
        WriteProfileString(kSectionSettings, kKeyWarningSound, "/opt/nivlor/Sounds/Warning.wav");
    }
    ~CReportProfile() {
        // The store is closed before its folder goes, because the database file lies inside it.
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        CloseRegistryStore();
        std::error_code ignored;
        std::filesystem::remove_all(m_strFolder, ignored);
    }

private:
    std::string m_strFolder;
};

// Has the same static functions as CachedReads, so the template argument alone picks the route and
// both benchmarks run the same sequence of reads.
struct UncachedReads {
    static int IntInRange(const char* section, const char* entry, int nDefault, int nMin,
                          int nMax) {
        return GetProfileIntInRange(section, entry, nDefault, nMin, nMax);
    }
    static int Int(const char* section, const char* entry, int nDefault) {
        return GetProfileInt(section, entry, nDefault);
    }
    static std::string String(const char* section, const char* entry, const char* pszDefault) {
        return GetProfileString(section, entry, pszDefault);
    }
};

struct CachedReads {
    static int IntInRange(const char* section, const char* entry, int nDefault, int nMin,
                          int nMax) {
        return GetCachedProfileIntInRange(section, entry, nDefault, nMin, nMax);
    }
    static int Int(const char* section, const char* entry, int nDefault) {
        return GetCachedProfileInt(section, entry, nDefault);
    }
    static std::string String(const char* section, const char* entry, const char* pszDefault) {
        return GetCachedProfileString(section, entry, pszDefault);
    }
};

// As a warning report reads them.
template <typename Reads> std::size_t ReadReportValues() {
    // Every value read goes into the sum, so that the caller can hand one result to DoNotOptimize
    // and no read counts as unused. With the values of CReportProfile, and 300 within its range,
    // that is 0 + 300 + 30 characters of path + 0 = 330.
    std::size_t nSum = 0;
    nSum += Reads::IntInRange(kSectionAdvanced, kKeyLookupTimeout, kDefaultLookupTimeout, 0,
                              kMaxLookupTimeout);
    nSum += Reads::IntInRange(kSectionAdvanced, kKeyLookupCacheTime, kDefaultLookupCacheTime, 0,
                              kMaxLookupCacheTime);
    if (Reads::Int(kSectionSettings, kKeyPlayWarning, kDefaultPlayWarning) != 0)
        nSum += Reads::String(kSectionSettings, kKeyWarningSound, kDefaultWarningSoundAttackReport)
                    .size();
    nSum += Reads::Int(kSectionAdvanced, kKeySyslog, kDefaultSyslog);
    return nSum;
}

template <typename Reads> void BM_AttackReportProfileReads(benchmark::State& state) {
    // Built before the loop and destroyed after it, so neither filling the registry nor removing
    // it is timed. Nothing writes to the profile between iterations.
    CReportProfile profile;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadReportValues<Reads>());
}
BENCHMARK_TEMPLATE(BM_AttackReportProfileReads, UncachedReads)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_AttackReportProfileReads, CachedReads)->Unit(benchmark::kMicrosecond);

} // namespace
