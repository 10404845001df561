// Feeds arbitrary bytes as a capture file to the file device and reads it as
// the receive loop does: 64 reads armed, each armed again once its frame is
// taken. Every frame must fit its read, and the end of input must come, at
// the end of the file or at the first record that cannot be read.
#include "platform/net/capture_device.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {

using namespace nivlor;

constexpr int kReads = 64;

std::string g_strFolder;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_strFolder, ignored);
}

struct Read {
    CEvent m_event;
    CaptureOverlapped m_overlapped;
    BYTE m_abData[kMaxCapturedFrameLength + 2];
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string strPattern =
        (std::filesystem::temp_directory_path() / "nivlor-fuzz-pcap-XXXXXX").string();
    if (!mkdtemp(strPattern.data()))
        std::exit(1);
    g_strFolder = strPattern;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string strPath = g_strFolder + "/input.pcap";
    FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (!pFile)
        std::abort();
    std::fwrite(pData, 1, nSize, pFile);
    std::fclose(pFile);

    CaptureOpenError error;
    std::unique_ptr<CPcapCaptureDevice> pDevice = CPcapCaptureDevice::OpenFile(strPath, {}, error);
    if (!pDevice)
        return 0;
    bool bEnded = false;
    pDevice->SetEndOfInputCallback([&bEnded](const std::string&) { bEnded = true; });

    static std::array<Read, kReads> reads;
    std::array<CaptureRead, kReads> requests;
    for (int i = 0; i < kReads; ++i) {
        reads[i].m_overlapped.m_pEvent = &reads[i].m_event;
        requests[i] = {reads[i].m_abData, kMaxCapturedFrameLength, &reads[i].m_overlapped};
    }
    pDevice->ArmReads(requests);
    // Each pass takes the frames at hand and arms their reads again; a file
    // of this size holds far fewer records than the passes allowed.
    for (std::size_t nPass = 0; nPass <= nSize && !bEnded; ++nPass) {
        int nTaken = 0;
        while (nTaken < kReads && reads[nTaken].m_event.IsSignalled()) {
            DWORD dwBytes = 0;
            DWORD dwError = 0;
            if (!GetOverlappedResult(reads[nTaken].m_overlapped, dwBytes, false, dwError) ||
                dwBytes > kMaxCapturedFrameLength)
                std::abort();
            ++nTaken;
        }
        pDevice->ArmReads({requests.data(), static_cast<std::size_t>(nTaken)});
    }
    if (!bEnded || !pDevice->IsEndOfInput())
        std::abort();
    pDevice->Close();
    return 0;
}
