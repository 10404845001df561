// The whole program as a new user runs it, against tcpdump on the same file in
// the same run: `nivlor --console --pcap FILE --mac ADDRESS` and
// `tcpdump -r FILE -w /dev/null` on a million UDP datagrams of 100 bytes to
// this computer (each one a Back Orifice key search). Each iteration runs
// both, in turn first; the counters give the medians of the ratios of their
// wall times and of their processor times.
#include "bench/child_process.h"
#include "platform/registry.h"
#include "settings/profile.h"
#include "tests/support/frame_builder.h"
#include "tests/support/pcap_file.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace nivlor;
namespace fs = std::filesystem;

constexpr std::size_t kFrameCount = 1 << 20;
constexpr std::size_t kFrameLength = 100;
constexpr std::size_t kSourcePortOffset = 14 + 20;
constexpr const char* kHostMacText = "02:00:5e:10:00:01";

// The capture file, a registry and a work folder of the run's own.
class CReplaySetUp {
public:
    CReplaySetUp() {
        char szFolder[] = "/tmp/nivlor-bench-process-XXXXXX";
        if (!mkdtemp(szFolder))
            return;
        m_folder = szFolder;
        const fs::path registry = m_folder / "registry.db";
        setenv("NIVLOR_REGISTRY", registry.c_str(), 1);
        fs::create_directories(m_folder / "work");
        m_bReady = OpenRegistryStore(registry.string()) == ERROR_SUCCESS &&
                   WriteProfileString("Settings", "Location", (m_folder / "work").c_str()) &&
                   WriteProfileInt("Settings", "PlayWarning", 0) &&
                   WriteProfileInt("Settings", "PlayInfected", 0);
        m_strPcap = (m_folder / "udp.pcap").string();
        test::CPcapWriter writer(m_strPcap);
        m_bReady = m_bReady && writer.IsOpen();
        test::Bytes frame = test::UdpFrame(test::kHostMac, test::kPeerMac, "192.168.0.7", 1024,
                                           "192.168.0.2", 53, test::Bytes(kFrameLength - 42, 0x21));
        for (std::size_t i = 0; i < kFrameCount; ++i) {
            // Source ports 1024 to 31023, as many clients would use.
            const int nPort = 1024 + static_cast<int>(i % 30000);
            frame[kSourcePortOffset] = static_cast<std::uint8_t>(nPort >> 8);
            frame[kSourcePortOffset + 1] = static_cast<std::uint8_t>(nPort);
            writer.Write(frame);
        }
    }
    ~CReplaySetUp() {
        std::error_code ignored;
        if (!m_folder.empty())
            fs::remove_all(m_folder, ignored);
    }
    bool IsReady() const { return m_bReady; }
    const std::string& Pcap() const { return m_strPcap; }

private:
    fs::path m_folder;
    std::string m_strPcap;
    bool m_bReady = false;
};

double Median(std::vector<double> adValues) {
    std::sort(adValues.begin(), adValues.end());
    return adValues.empty() ? 0 : adValues[adValues.size() / 2];
}

void BM_ReplayAgainstTcpdump(benchmark::State& state) {
    static CReplaySetUp setUp;
    if (!setUp.IsReady()) {
        state.SkipWithError("the capture file or the registry could not be made");
        return;
    }
    const std::vector<std::string> astrNivlor = {NIVLOR_BINARY_DIR "/app/nivlor",
                                                 "--console",
                                                 "--pcap",
                                                 setUp.Pcap(),
                                                 "--mac",
                                                 kHostMacText};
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
    state.counters["frames"] = static_cast<double>(kFrameCount);
    state.counters["wall_ratio"] = Median(adWall);
    state.counters["cpu_ratio"] = Median(adCpu);
    state.counters["nivlor_s"] = Median(adNivlorWall);
    state.counters["tcpdump_s"] = Median(adTcpdumpWall);
}
BENCHMARK(BM_ReplayAgainstTcpdump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace
