// The receive loop's own cost per frame: a capture file replayed through the
// capture device and the 64-block receive loop into a dispatch that does
// nothing, and the wait on 64 events when one of them is signalled.
#include "capture/capture_driver.h"
#include "platform/net/capture_device.h"
#include "platform/win32/event.h"
#include "tests/support/test_host.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <pcap/pcap.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace nivlor;
namespace fs = std::filesystem;

constexpr int kFrames = 200000;

// A capture of kFrames frames of 60 to 1514 bytes, written once per run.
class CReplayFile {
public:
    CReplayFile() {
        char szFolder[] = "/tmp/nivlor-bench-capture-XXXXXX";
        if (!mkdtemp(szFolder))
            return;
        m_folder = szFolder;
        m_strPath = (m_folder / "replay.pcap").string();
        pcap_t* pDead = pcap_open_dead(DLT_EN10MB, 65535);
        pcap_dumper_t* pDumper = pcap_dump_open(pDead, m_strPath.c_str());
        std::vector<std::uint8_t> frame(kMaxCapturedFrameLength, 0x5a);
        for (int i = 0; pDumper && i < kFrames; ++i) {
            pcap_pkthdr header{};
            header.caplen = header.len = static_cast<bpf_u_int32>(60 + (i * 97) % 1455);
            pcap_dump(reinterpret_cast<u_char*>(pDumper), &header, frame.data());
        }
        if (pDumper)
            pcap_dump_close(pDumper);
        pcap_close(pDead);
    }
    ~CReplayFile() {
        std::error_code ignored;
        if (!m_folder.empty())
            fs::remove_all(m_folder, ignored);
    }
    const std::string& Path() const { return m_strPath; }

private:
    fs::path m_folder;
    std::string m_strPath;
};

void BM_ReceiveLoopReplay(benchmark::State& state) {
    static CReplayFile file;
    const std::array<BYTE, 6> mac = {0x00, 0xa0, 0x24, 0x5b, 0x1c, 0x0e};
    std::int64_t nFrames = 0;
    for (auto _ : state) {
        test::CTestHost host;
        CaptureDriverSystem system;
        system.m_fnOpenDevice = [&](CaptureOpenError& error) -> std::unique_ptr<ICaptureDevice> {
            auto pDevice = CPcapCaptureDevice::OpenFile(file.Path(), mac, error);
            if (pDevice)
                pDevice->EndReceivingAtEndOfInput();
            return pDevice;
        };
        system.m_fnDispatchFrame = [&](const std::uint8_t* pFrame, int nLength, IMainWindowHost&) {
            benchmark::DoNotOptimize(pFrame[nLength - 1]);
            ++nFrames;
        };
        CCaptureDriver driver(std::move(system));
        if (driver.StartCapture({'0', '0', '0', '0', 0}, host) != 0) {
            state.SkipWithError("the capture did not start");
            return;
        }
    }
    state.SetItemsProcessed(nFrames);
}
BENCHMARK(BM_ReceiveLoopReplay)->Unit(benchmark::kMillisecond)->Iterations(3);

// One of 64 events signalled, at the end of the list: the wait the receive
// loop makes for every frame while frames queue up.
void BM_WaitForOneOf64Signalled(benchmark::State& state) {
    std::vector<std::unique_ptr<CEvent>> events;
    std::array<CEvent*, 64> apEvents{};
    for (int i = 0; i < 64; ++i) {
        events.push_back(std::make_unique<CEvent>());
        apEvents[i] = events.back().get();
    }
    apEvents[63]->Set();
    for (auto _ : state)
        benchmark::DoNotOptimize(WaitForMultipleEvents(apEvents.data(), 64, kReceiveWaitTimeout));
}
BENCHMARK(BM_WaitForOneOf64Signalled);

} // namespace
