// Capture files written through libpcap, and the Back Orifice datagrams the
// tests put in them.
#pragma once

#include "analysis/bo_cipher.h"

#include <cstdint>
#include <pcap/pcap.h>
#include <string>
#include <vector>

namespace nivlor::test {

// Writes Ethernet frames to a pcap file, one microsecond apart.
class CPcapWriter {
public:
    explicit CPcapWriter(const std::string& strPath) {
        m_pDead = pcap_open_dead(DLT_EN10MB, 65535);
        if (m_pDead)
            m_pDumper = pcap_dump_open(m_pDead, strPath.c_str());
    }
    ~CPcapWriter() { Close(); }
    CPcapWriter(const CPcapWriter&) = delete;
    CPcapWriter& operator=(const CPcapWriter&) = delete;

    bool IsOpen() const { return m_pDumper != nullptr; }

    void Write(const std::vector<std::uint8_t>& abFrame) {
        if (!m_pDumper)
            return;
        pcap_pkthdr header{};
        header.ts.tv_sec = 946684800 + static_cast<long>(m_nFrames / 1000000);
        header.ts.tv_usec = static_cast<long>(m_nFrames % 1000000);
        header.caplen = static_cast<bpf_u_int32>(abFrame.size());
        header.len = header.caplen;
        pcap_dump(reinterpret_cast<u_char*>(m_pDumper), &header, abFrame.data());
        ++m_nFrames;
    }

    void Close() {
        if (m_pDumper)
            pcap_dump_close(m_pDumper);
        if (m_pDead)
            pcap_close(m_pDead);
        m_pDumper = nullptr;
        m_pDead = nullptr;
    }

private:
    pcap_t* m_pDead = nullptr;
    pcap_dumper_t* m_pDumper = nullptr;
    std::uint64_t m_nFrames = 0;
};

// A Back Orifice packet of the given type with the text after the header and
// two zero bytes, its length field right, enciphered with nKey.
inline std::vector<std::uint8_t> BoPacket(int nKey, std::uint8_t byType,
                                          const std::string& strText = "") {
    std::vector<std::uint8_t> abPacket(kBoMagic, kBoMagic + 8);
    const std::uint32_t dwLength = static_cast<std::uint32_t>(kBoHeaderSize + strText.size() + 2);
    for (int i = 0; i < 4; ++i)
        abPacket.push_back(static_cast<std::uint8_t>(dwLength >> (8 * i)));
    for (std::uint8_t byte : {0x01, 0x00, 0x00, 0x00}) // packet number
        abPacket.push_back(byte);
    abPacket.push_back(byType);
    abPacket.insert(abPacket.end(), strText.begin(), strText.end());
    abPacket.push_back(0);
    abPacket.push_back(0);
    ApplyBoCipher(abPacket.data(), abPacket.size(), nKey);
    return abPacket;
}

inline constexpr std::uint8_t kBoPing = 0x01;

} // namespace nivlor::test
