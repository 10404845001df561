// The whole program as a new user runs it, against tcpdump on the same file in
// the same run: `nivlor --console --pcap FILE --mac ADDRESS` and
// `tcpdump -r FILE -w /dev/null` on a million UDP datagrams of 100 bytes to
// this computer (each one a Back Orifice key search). Each iteration runs
// both, in turn first; the counters give the medians of the ratios of their
// wall times and of their processor times.
#include "bench/child_process.h"
#include "bench/replay_set_up.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace nivlor;

double Median(std::vector<double> adValues) {
    std::sort(adValues.begin(), adValues.end());
    return adValues.empty() ? 0 : adValues[adValues.size() / 2];
}

void BM_ReplayAgainstTcpdump(benchmark::State& state) {
    bench::CReplaySetUp& setUp = bench::GetReplaySetUp();
    if (!setUp.IsReady()) {
        state.SkipWithError("the capture file or the registry could not be made");
        return;
    }
    const std::vector<std::string> astrNivlor = {
        bench::kNivlorProgram, "--console", "--pcap", setUp.Pcap(), "--mac", bench::kHostMacText};
    const std::vector<std::string> astrTcpdump = {"tcpdump", "-r", setUp.Pcap(), "-w", "/dev/null"};
    std::vector<double> adWall, adCpu, adNivlorWall, adTcpdumpWall;
    bool bFirstNivlor = true;
    for (auto _ : state) {
        bench::ChildOutcome nivlor, tcpdump;
        if (bFirstNivlor) {
            nivlor = bench::RunChild(astrNivlor);
            tcpdump = bench::RunChild(astrTcpdump);
        } else {
            tcpdump = bench::RunChild(astrTcpdump);
            nivlor = bench::RunChild(astrNivlor);
        }
        bFirstNivlor = !bFirstNivlor;
        if (nivlor.m_nStatus != 0 || tcpdump.m_nStatus != 0) {
            state.SkipWithError("nivlor or tcpdump failed");
            return;
        }
        state.SetIterationTime(nivlor.m_dWallSeconds);
        adWall.push_back(nivlor.m_dWallSeconds / tcpdump.m_dWallSeconds);
        adCpu.push_back(nivlor.m_dCpuSeconds / tcpdump.m_dCpuSeconds);
        adNivlorWall.push_back(nivlor.m_dWallSeconds);
        adTcpdumpWall.push_back(tcpdump.m_dWallSeconds);
    }
    state.counters["frames"] = static_cast<double>(bench::kReplayFrames);
    state.counters["wall_ratio"] = Median(adWall);
    state.counters["cpu_ratio"] = Median(adCpu);
    state.counters["nivlor_s"] = Median(adNivlorWall);
    state.counters["tcpdump_s"] = Median(adTcpdumpWall);
}
BENCHMARK(BM_ReplayAgainstTcpdump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace
