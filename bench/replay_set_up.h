// What the benchmarks that run the program itself share: a folder of their
// own with a registry (the child processes find it through NIVLOR_REGISTRY),
// a work folder, the profile set for a quiet run, and a capture of a million
// UDP datagrams of 100 bytes to this computer, each one a Back Orifice key
// search and none an attack.
#pragma once

#include "platform/win32/registry.h"
#include "settings/profile.h"
#include "tests/support/frame_builder.h"
#include "tests/support/pcap_file.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace nivlor::bench {

inline constexpr std::size_t kReplayFrames = 1 << 20;
inline constexpr std::size_t kReplayFrameLength = 100;
inline constexpr const char* kHostMacText = "02:00:5e:10:00:01";
inline constexpr const char* kNivlorProgram = NIVLOR_BINARY_DIR "/app/nivlor";

class CReplaySetUp {
public:
    CReplaySetUp() {
        char szFolder[] = "/tmp/nivlor-bench-replay-XXXXXX";
        if (!mkdtemp(szFolder))
            return;
        m_folder = szFolder;
        const std::filesystem::path registry = m_folder / "registry.db";
        setenv("NIVLOR_REGISTRY", registry.c_str(), 1);
        std::filesystem::create_directories(m_folder / "work");
        m_bReady = OpenRegistryStore(registry.string()) == ERROR_SUCCESS &&
                   WriteProfileString("Settings", "Location", (m_folder / "work").c_str()) &&
                   WriteProfileInt("Settings", "PlayWarning", 0) &&
                   WriteProfileInt("Settings", "PlayInfected", 0);
        m_strPcap = (m_folder / "udp.pcap").string();
        test::CPcapWriter writer(m_strPcap);
        m_bReady = m_bReady && writer.IsOpen();
        constexpr std::size_t kSourcePortOffset = 14 + 20;
        test::Bytes frame =
            test::UdpFrame(test::kHostMac, test::kPeerMac, "192.168.0.7", 1024, "192.168.0.2", 53,
                           test::Bytes(kReplayFrameLength - 42, 0x21));
        for (std::size_t i = 0; i < kReplayFrames; ++i) {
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
            std::filesystem::remove_all(m_folder, ignored);
    }
    CReplaySetUp(const CReplaySetUp&) = delete;
    CReplaySetUp& operator=(const CReplaySetUp&) = delete;

    bool IsReady() const { return m_bReady; }
    const std::string& Pcap() const { return m_strPcap; }
    std::filesystem::path Folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    std::string m_strPcap;
    bool m_bReady = false;
};

// Made at the first use, removed when the benchmarks end.
inline CReplaySetUp& GetReplaySetUp() {
    static CReplaySetUp setUp;
    return setUp;
}

} // namespace nivlor::bench
