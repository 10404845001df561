// The processor time one attack report costs the whole process when every
// name look-up fails at once: Back Orifice scans from a new address each,
// handed to the report thread as the monitor thread hands them, until all are
// written (the log window, nivlor.log, the system log). The reports run on a
// thread that first moves into a network namespace of its own, where no name
// server can be reached, so the look-up pool it starts fails at once and
// nothing leaves this machine; the rest of the benchmarks keep the network.
#include "analysis/attack_report.h"
#include "analysis/attack_type.h"
#include "platform/win32/registry.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "tests/support/decoded_packet.h"
#include "tests/support/quiet_host.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <ctime>
#include <filesystem>
#include <sched.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace nivlor;

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct ReportRun {
    bool m_bReady = false;
    double m_dCpuSeconds = 0;
    double m_dWallSeconds = 0;
};

// nReports scans, each from its own address of 10.0.0.0/8, past the name
// cache's 4,096 entries so that every new one makes room.
ReportRun RunReports(int nReports) {
    ReportRun run;
    if (unshare(CLONE_NEWNET) != 0)
        return run;
    test::CQuietHost host;
    CAttackReportThread reports(host);
    const double dCpuStart = ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    DecodedPacket scan =
        test::MakePacket(FrameDirection::ToHost, "10.0.0.1", 1042, "192.168.0.2", 31337);
    for (int n = 0; n < nReports; ++n) {
        scan.m_dwSourceAddress = htonl(0x0a000001u + static_cast<std::uint32_t>(n));
        ShowAttack(AttackType::AttackBackOrifice, scan, IpProtocolKind::Udp, false, host);
    }
    FlushAttackReports();
    run.m_dWallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    run.m_dCpuSeconds = ProcessCpuSeconds() - dCpuStart;
    run.m_bReady = true;
    return run;
}

void BM_ReportProcessorTime(benchmark::State& state) {
    if (geteuid() != 0) {
        state.SkipWithError("needs root for a network namespace");
        return;
    }
    constexpr int kReports = 20000;
    std::string strFolder =
        (std::filesystem::temp_directory_path() / "nivlor-bench-report-XXXXXX").string();
    if (!mkdtemp(strFolder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // nivlor.log is written in the current directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(strFolder);
    OpenRegistryStore(strFolder + "/registry.db");
    WriteProfileInt(kSectionSettings, kKeyPlayWarning, 0);
    WriteProfileInt(kSectionAdvanced, kKeyReportsPerMinute, kMaxReportsPerMinute);
    ReportRun run;
    for (auto _ : state) {
        std::thread runner([&run] { run = RunReports(kReports); });
        runner.join();
        state.SetIterationTime(run.m_dCpuSeconds);
    }
    CloseRegistryStore();
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(strFolder, ignored);
    if (!run.m_bReady) {
        state.SkipWithError("no network namespace");
        return;
    }
    state.counters["reports"] = kReports;
    state.counters["cpu_us_per_report"] = run.m_dCpuSeconds * 1e6 / kReports;
    state.counters["wall_us_per_report"] = run.m_dWallSeconds * 1e6 / kReports;
}
BENCHMARK(BM_ReportProcessorTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
