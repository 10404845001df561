// The profile values one attack report reads (the look-up's wait and keep
// time, the warning sound switch and file, the system log switch) on a
// temporary registry holding each of them, read report after report with
// nothing changed in between.
#include "platform/win32/registry.h"
#include "settings/profile.h"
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
        if (mkdtemp(strPattern.data()))
            m_strFolder = strPattern;
        OpenRegistryStore(m_strFolder + "/registry.db");
        WriteProfileInt(kSectionAdvanced, kKeyLookupTimeout, 0);
        WriteProfileInt(kSectionAdvanced, kKeyLookupCacheTime, 300);
        WriteProfileInt(kSectionAdvanced, kKeySyslog, 0);
        WriteProfileInt(kSectionSettings, kKeyPlayWarning, 1);
        WriteProfileString(kSectionSettings, kKeyWarningSound, "/opt/nivlor/Sounds/Warning.wav");
    }
    ~CReportProfile() {
        CloseRegistryStore();
        std::error_code ignored;
        std::filesystem::remove_all(m_strFolder, ignored);
    }

private:
    std::string m_strFolder;
};

// As a warning report reads them.
std::size_t ReadReportValues() {
    std::size_t nSum = 0;
    nSum += GetProfileIntInRange(kSectionAdvanced, kKeyLookupTimeout, kDefaultLookupTimeout, 0,
                                 kMaxLookupTimeout);
    nSum += GetProfileIntInRange(kSectionAdvanced, kKeyLookupCacheTime, kDefaultLookupCacheTime, 0,
                                 kMaxLookupCacheTime);
    if (GetProfileInt(kSectionSettings, kKeyPlayWarning, kDefaultPlayWarning) != 0)
        nSum += GetProfileString(kSectionSettings, kKeyWarningSound,
                                 kDefaultWarningSoundAttackReport)
                    .size();
    nSum += GetProfileInt(kSectionAdvanced, kKeySyslog, kDefaultSyslog);
    return nSum;
}

void BM_AttackReportProfileReads(benchmark::State& state) {
    CReportProfile profile;
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadReportValues());
}
BENCHMARK(BM_AttackReportProfileReads)->Unit(benchmark::kMicrosecond);

} // namespace
