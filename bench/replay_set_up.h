// What the benchmarks that run the program itself share: a folder of their
// own with a registry (the child processes find it through NIVLOR_REGISTRY),
// a work folder, the profile set for a quiet run, and a capture of a million
// UDP datagrams of 100 bytes to this computer, each one a Back Orifice key
// search and none an attack; and the harder captures the comparisons with
// tcpdump use: datagrams of random data from many addresses, port scans
// among them, Back Orifice pings.
#pragma once

#include "platform/win32/registry.h"
#include "settings/profile.h"
#include "tests/support/frame_builder.h"
#include "tests/support/pcap_file.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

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

// "10.a.b.c" for the number's low 24 bits: one address per number.
inline std::string AddressOf(std::uint32_t nNumber) {
    return "10." + std::to_string(nNumber >> 16 & 255) + "." + std::to_string(nNumber >> 8 & 255) +
           "." + std::to_string(nNumber & 255);
}

// nFrames frames to this computer: UDP datagrams of 24 to 63 random bytes,
// each from an address and ports of its own, and among them, evenly spread,
// nScans probes of a closed port (the SYN and this computer's RST/ACK), each
// from an address of its own. Returns the scanners' addresses in frame order.
inline std::vector<std::string> WriteRandomUdpCapture(const std::string& strPath,
                                                      std::size_t nFrames, std::size_t nScans) {
    std::vector<std::string> astrScanners;
    test::CPcapWriter writer(strPath);
    if (!writer.IsOpen())
        return astrScanners;
    std::mt19937 random(20260101);
    const std::size_t nEvery = nScans ? nFrames / (nScans + 1) : nFrames + 1;
    std::size_t nWritten = 0;
    for (std::uint32_t i = 0; nWritten < nFrames; ++i) {
        if (astrScanners.size() < nScans && nWritten % nEvery == nEvery - 1 &&
            nWritten + 2 <= nFrames) {
            const std::string strScanner = "172.16." + std::to_string(astrScanners.size() >> 8) +
                                           "." + std::to_string(astrScanners.size() & 255);
            const int nPort = 2000 + static_cast<int>(astrScanners.size());
            writer.Write(test::PaddedToMinimum(test::TcpFrame(
                test::kHostMac, test::kPeerMac, strScanner.c_str(), nPort, "192.168.0.7", 23, 0x02)));
            writer.Write(test::PaddedToMinimum(test::TcpFrame(
                test::kPeerMac, test::kHostMac, "192.168.0.7", 23, strScanner.c_str(), nPort, 0x14)));
            astrScanners.push_back(strScanner);
            nWritten += 2;
            continue;
        }
        test::Bytes data(24 + random() % 40);
        for (std::uint8_t& byte : data)
            byte = static_cast<std::uint8_t>(random());
        const std::string strSource = AddressOf(i);
        writer.Write(test::PaddedToMinimum(
            test::UdpFrame(test::kHostMac, test::kPeerMac, strSource.c_str(),
                           1024 + static_cast<int>(random() % 60000), "192.168.0.7",
                           1 + static_cast<int>(random() % 65535), data)));
        ++nWritten;
    }
    return astrScanners;
}

// nPings Back Orifice pings to this computer, each from an address of its own.
inline bool WriteBoPingCapture(const std::string& strPath, std::size_t nPings) {
    test::CPcapWriter writer(strPath);
    if (!writer.IsOpen())
        return false;
    const test::Bytes ping = test::BoPacket(4242, test::kBoPing);
    for (std::uint32_t i = 0; i < nPings; ++i)
        writer.Write(test::UdpFrame(test::kHostMac, test::kPeerMac, AddressOf(i + 1).c_str(), 1042,
                                    "192.168.0.7", 31337, ping));
    return true;
}

// Made at the first use, removed when the benchmarks end.
inline CReplaySetUp& GetReplaySetUp() {
    static CReplaySetUp setUp;
    return setUp;
}

} // namespace nivlor::bench
