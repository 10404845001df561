// Our program against a peer program that does the same job, in one run:
// each round runs both, in turn first, so that a change in the machine's load
// falls on both alike. The counters are the medians of the ratios of their
// wall times and of their processor times, and each one's median times.
#pragma once

#include "bench/child_process.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace nivlor::bench {

inline double Median(std::vector<double> adValues) {
    std::sort(adValues.begin(), adValues.end());
    return adValues.empty() ? 0 : adValues[adValues.size() / 2];
}

// A program to run: its arguments, the file its output goes to (empty
// throws it away) and the network namespace it runs in (empty for this one).
struct PeerCommand {
    std::vector<std::string> m_astrArgv;
    std::string m_strOut;
    std::string m_strNamespace;
};

// A temporary folder for the programs' output, removed with what it holds.
class CBenchFolder {
public:
    explicit CBenchFolder(const std::string& strName) {
        std::string strPattern =
            (std::filesystem::temp_directory_path() / ("nivlor-bench-" + strName + "-XXXXXX"))
                .string();
        if (mkdtemp(strPattern.data()))
            m_folder = strPattern;
    }
    ~CBenchFolder() {
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }
    CBenchFolder(const CBenchFolder&) = delete;
    CBenchFolder& operator=(const CBenchFolder&) = delete;

    bool IsReady() const { return !m_folder.empty(); }
    std::string File(const std::string& strName) const { return (m_folder / strName).string(); }

private:
    std::filesystem::path m_folder;
};

class CPeerComparison {
public:
    // Each iteration a round and a start, timed by our wall time
    // (UseManualTime), then the counters under the peer's name; false, with
    // the state skipped, when a program failed.
    bool RunAll(benchmark::State& state, const PeerCommand& ours, const PeerCommand& peer,
                const PeerCommand& start, const std::string& strPeer) {
        for (auto _ : state) {
            if (!RunRound(ours, peer) || !RunStart(start)) {
                state.SkipWithError(("nivlor or " + strPeer + " failed").c_str());
                return false;
            }
            state.SetIterationTime(m_adOursWall.back());
        }
        Report(state, strPeer);
        return true;
    }

private:
    // Runs both once; false when either did not end with status 0.
    bool RunRound(const PeerCommand& ours, const PeerCommand& peer) {
        ChildOutcome oursOutcome, peerOutcome;
        if (m_bOursFirst) {
            oursOutcome = Run(ours);
            peerOutcome = Run(peer);
        } else {
            peerOutcome = Run(peer);
            oursOutcome = Run(ours);
        }
        m_bOursFirst = !m_bOursFirst;
        if (oursOutcome.m_nStatus != 0 || peerOutcome.m_nStatus != 0)
            return false;
        m_adWallRatios.push_back(oursOutcome.m_dWallSeconds / peerOutcome.m_dWallSeconds);
        m_adCpuRatios.push_back(oursOutcome.m_dCpuSeconds / peerOutcome.m_dCpuSeconds);
        m_adOursWall.push_back(oursOutcome.m_dWallSeconds);
        m_adPeerWall.push_back(peerOutcome.m_dWallSeconds);
        m_adOursCpu.push_back(oursOutcome.m_dCpuSeconds);
        m_adPeerCpu.push_back(peerOutcome.m_dCpuSeconds);
        return true;
    }

    // Runs our program doing nothing but start and end (--version), so that
    // the report shows how much of our time the start alone takes.
    bool RunStart(const PeerCommand& start) {
        const ChildOutcome outcome = Run(start);
        if (outcome.m_nStatus != 0)
            return false;
        m_adStartWall.push_back(outcome.m_dWallSeconds);
        return true;
    }

    // wall_ratio, cpu_ratio, nivlor_s, nivlor_cpu_s, <peer>_s, <peer>_cpu_s,
    // and with RunStart start_s and start_ratio (our start against the peer's run).
    void Report(benchmark::State& state, const std::string& strPeer) const {
        if (!m_adStartWall.empty()) {
            state.counters["start_s"] = Median(m_adStartWall);
            state.counters["start_ratio"] = Median(m_adStartWall) / Median(m_adPeerWall);
        }
        state.counters["wall_ratio"] = Median(m_adWallRatios);
        state.counters["cpu_ratio"] = Median(m_adCpuRatios);
        state.counters["nivlor_s"] = Median(m_adOursWall);
        state.counters["nivlor_cpu_s"] = Median(m_adOursCpu);
        state.counters[strPeer + "_s"] = Median(m_adPeerWall);
        state.counters[strPeer + "_cpu_s"] = Median(m_adPeerCpu);
    }

    static ChildOutcome Run(const PeerCommand& command) {
        CChildProcess child;
        if (!child.Start(command.m_astrArgv, command.m_strOut, "", command.m_strNamespace))
            return {};
        return child.Wait();
    }

    bool m_bOursFirst = true;
    std::vector<double> m_adWallRatios, m_adCpuRatios;
    std::vector<double> m_adOursWall, m_adPeerWall, m_adOursCpu, m_adPeerCpu;
    std::vector<double> m_adStartWall;
};

} // namespace nivlor::bench
