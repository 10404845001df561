// Feeds arbitrary bytes as a capture file to our pcap reader and to libpcap
// side by side: every record ours gives must be libpcap's record, byte for
// byte, and where ours sees the clean end libpcap must see it too. Where
// ours stops, libpcap takes over in the device, so nothing is compared.
#include "platform/net/pcap_file_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pcap/pcap.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace {

std::string g_strFolder;

void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_strFolder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string strPattern =
        (std::filesystem::temp_directory_path() / "nivlor-fuzz-reader-XXXXXX").string();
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

    char szError[PCAP_ERRBUF_SIZE] = {};
    pcap_t* pPcap = pcap_open_offline(strPath.c_str(), szError);
    if (!pPcap)
        return 0; // the device never reaches our reader then
    const int nFile = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFile < 0)
        std::abort();
    {
        std::unique_ptr<nivlor::CPcapFileReader> pReader = nivlor::CPcapFileReader::Open(nFile);
        // A file of this size holds fewer records than its bytes.
        for (std::size_t n = 0; pReader && n <= nSize; ++n) {
            const std::uint8_t* pFrame = nullptr;
            std::uint32_t nLength = 0;
            const nivlor::CPcapFileReader::Next nNext = pReader->ReadNext(pFrame, nLength);
            if (nNext == nivlor::CPcapFileReader::Next::Stopped)
                break;
            pcap_pkthdr* pHeader = nullptr;
            const u_char* pTheirs = nullptr;
            const int nTheirs = pcap_next_ex(pPcap, &pHeader, &pTheirs);
            if (nNext == nivlor::CPcapFileReader::Next::End) {
                if (nTheirs != PCAP_ERROR_BREAK)
                    std::abort();
                break;
            }
            if (nTheirs != 1 || pHeader->caplen != nLength ||
                std::memcmp(pFrame, pTheirs, nLength) != 0)
                std::abort();
        }
    }
    close(nFile);
    pcap_close(pPcap);
    return 0;
}
