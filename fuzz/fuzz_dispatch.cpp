// Feeds arbitrary frames of up to 1514 bytes, several to an input, through
// the whole analysis: the decoders, the dispatcher, every detector and the
// attack report. The views are not cleared between frames; under
// AddressSanitizer the bytes past those a view holds are unreadable, so a read
// of a stale byte fails the run.
#include "analysis/decode.h"
#include "analysis/dispatch.h"
#include "platform/services/sound_player.h"
#include "tests/support/isolated_network.h"
#include "tests/support/quiet_host.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>

namespace {

using namespace nivlor;

class CSilentSoundPlayer : public ISoundPlayer {
public:
    void PlayWaveFile(const std::string&) override {}
};

std::string g_strFolder;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_strFolder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Counter-replies go to addresses taken from the input, and reports look
    // their names up: a network namespace with only loopback keeps both local.
    if (!test::IsolateNetwork()) {
        std::fprintf(stderr, "fuzz_dispatch: needs a network namespace of its own (root)\n");
        std::exit(1);
    }
    // nivlor.log, the registry and the trojan files all live in a folder of our own.
    std::string strPattern =
        (std::filesystem::temp_directory_path() / "nivlor-fuzz-XXXXXX").string();
    if (!mkdtemp(strPattern.data()))
        std::exit(1);
    g_strFolder = strPattern;
    std::atexit(RemoveFolder);
    const std::filesystem::path folder(g_strFolder);
    std::filesystem::create_directories(folder / "windows" / "system");
    // Both trojans' components present: the infected courses are reached too.
    std::ofstream(folder / "windows" / "KEYHOOK.DLL") << "MZ";
    std::ofstream(folder / "windows" / "system" / "WINDLL.DLL") << "MZ";
    setenv("NIVLOR_REGISTRY", (folder / "registry.db").c_str(), 1);
    setenv("NIVLOR_WINDIR", (folder / "windows").c_str(), 1);
    std::filesystem::current_path(folder);
    static CSilentSoundPlayer player;
    SetSoundPlayer(&player);
    return 0;
}

// An input holds several frames, so that paths that need two of them (a
// connection request and its reset, a key found and then a reply) are reached:
// each frame is a two-byte big-endian length and that many bytes; a length
// beyond what is left makes the rest one frame. The last byte of the input
// chooses whose address is the host's: the first frame's destination, its
// source, or neither, so frames to the host, from it and between others all
// occur.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    static test::CQuietHost host(true);
    constexpr int kMaxFramesPerInput = 16;
    std::array<std::uint8_t, 6> abHostMac = {0x02, 0x00, 0x5E, 0x00, 0x00, 0x01};
    if (nSize >= 14) {
        switch (pData[nSize - 1] % 3) {
        case 0:
            std::memcpy(abHostMac.data(), pData + 2, 6);
            break;
        case 1:
            std::memcpy(abHostMac.data(), pData + 8, 6);
            break;
        default:
            break;
        }
    }
    SetHostMacAddress(abHostMac);
    std::size_t nAt = 0;
    for (int nFrame = 0; nFrame < kMaxFramesPerInput && nAt + 2 <= nSize; ++nFrame) {
        const std::size_t nDeclared = (std::size_t{pData[nAt]} << 8) | pData[nAt + 1];
        nAt += 2;
        const std::size_t nLength = std::min(nDeclared, nSize - nAt);
        if (nLength > static_cast<std::size_t>(kMaxFrameLength))
            return -1;
        DispatchFrame(pData + nAt, static_cast<int>(nLength), host);
        nAt += nLength;
    }
    return 0;
}
