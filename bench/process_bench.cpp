// The whole program as a new user runs it, against a peer in the same run.
// `nivlor --console --pcap FILE --mac ADDRESS` and
// `tcpdump -r FILE -w /dev/null` on a million UDP datagrams of 100 bytes to
// this computer (each one a Back Orifice key search). `nivlor --console
// --processes` and `ps -e -o pid,comm,args` with a few hundred sleeping
// processes of the benchmark's own, on a machine as it is and with every
// processor kept busy. Each iteration runs both, in turn first; the counters
// give the medians of the ratios of their wall times and of their processor
// times, and for the listing how long `nivlor --version` alone takes.
#include "bench/child_process.h"
#include "bench/peer_comparison.h"
#include "bench/replay_set_up.h"
#include "tests/support/text_file.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace nivlor;
using bench::Median;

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

constexpr int kSleepers = 300;

// Programs of the benchmark's own running beside it: kSleepers sleeping ones,
// and with bBusy one spinning one a processor. All are killed at the end.
class CExtraProcesses {
public:
    explicit CExtraProcesses(bool bBusy) {
        m_bReady = true;
        for (int n = 0; n < kSleepers && m_bReady; ++n)
            m_bReady = m_aChildren.emplace_back().Start({"sleep", "3600"});
        const unsigned nProcessors = bBusy ? std::max(1u, std::thread::hardware_concurrency()) : 0;
        for (unsigned n = 0; n < nProcessors && m_bReady; ++n)
            m_bReady = m_aChildren.emplace_back().Start({"sh", "-c", "while :; do :; done"});
    }
    bool IsReady() const { return m_bReady; }

private:
    // A deque: a child must not move once started, its destructor kills it.
    std::deque<bench::CChildProcess> m_aChildren;
    bool m_bReady = false;
};

// Process rows of a listing: the lines that are not detail rows.
int ProcessRows(const std::string& strListing) {
    int nRows = 0;
    for (const std::string& strLine : test::ReadLines(strListing))
        nRows += !strLine.empty() && strLine.front() != '\t';
    return nRows;
}

void BM_ProcessesAgainstPs(benchmark::State& state) {
    const bench::CBenchFolder folder("ps");
    CExtraProcesses extra(state.range(0) != 0);
    if (!folder.IsReady() || !extra.IsReady()) {
        state.SkipWithError("the extra processes or the output folder could not be made");
        return;
    }
    const bench::PeerCommand nivlor = {
        {bench::kNivlorProgram, "--console", "--processes"}, folder.File("processes.txt"), ""};
    const bench::PeerCommand ps = {{"ps", "-e", "-o", "pid,comm,args"}, folder.File("ps.txt"), ""};
    const bench::PeerCommand start = {{bench::kNivlorProgram, "--version"}, "", ""};
    bench::CPeerComparison comparison;
    if (comparison.RunAll(state, nivlor, ps, start, "ps"))
        state.counters["processes"] = ProcessRows(nivlor.m_strOut);
}
BENCHMARK(BM_ProcessesAgainstPs)
    ->ArgName("busy")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(21);

} // namespace
