// Our pcap reader against libpcap on files good and damaged: the device
// replays each with the frames libpcap reads and ends with libpcap's words
// for the record that cannot be read, whichever reader met it.
#include "platform/net/capture_device.h"
#include "platform/net/pcap_file_reader.h"

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The shift runs 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 otherwise, so 0xa1b2c3d4 becomes a1
// b2 c3 d4 or d4 c3 b2 a1 on any host.
void Put32(Bytes& bytes, std::uint32_t n, bool bBig) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(n >> (bBig ? 24 - 8 * i : 8 * i)));
}
void Put16(Bytes& bytes, std::uint16_t n, bool bBig) {
    bytes.push_back(static_cast<std::uint8_t>(bBig ? n >> 8 : n));
    bytes.push_back(static_cast<std::uint8_t>(bBig ? n : n >> 8));
}

// The file header fields that the cases vary. The defaults give a little-endian version 2.4 file,
// so a case names only the field it changes.
struct FileShape {
    std::uint32_t m_nMagic = 0xa1b2c3d4;
    bool m_bBig = false;
    std::uint16_t m_nMinor = 4;
    std::uint32_t m_nSnapLength = 65535;
};

// The first byte is the mark and each next one is 13 more, modulo 256: Frame(1, 60) starts 1, 14,
// 27. Frames with different marks thus differ from their first byte.
Bytes Frame(int nMark, std::size_t nLength) {
    Bytes frame(nLength);
    for (std::size_t i = 0; i < nLength; ++i)
        frame[i] = static_cast<std::uint8_t>(i * 13 + nMark);
    return frame;
}

// A capture of the frames; caplen of the record at nBadRecord, when given, is nBadLength.
Bytes Capture(const FileShape& shape, const std::vector<Bytes>& frames, int nBadRecord = -1,
              std::uint32_t nBadLength = 0) {
    Bytes file;
    Put32(file, shape.m_nMagic, shape.m_bBig);
    Put16(file, 2, shape.m_bBig);
    Put16(file, shape.m_nMinor, shape.m_bBig);
    // Time zone offset and timestamp accuracy, both zero. They belong to the 24-byte header that
    // kThirdRecord counts on.
    Put32(file, 0, shape.m_bBig);
    Put32(file, 0, shape.m_bBig);
    Put32(file, shape.m_nSnapLength, shape.m_bBig);
    Put32(file, 1, shape.m_bBig); // Ethernet
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto nLength = static_cast<std::uint32_t>(frames[i].size());
        Put32(file, 946684800, shape.m_bBig);
        Put32(file, static_cast<std::uint32_t>(i), shape.m_bBig);
        // Only caplen is falsified; the original length and the data stay true. The default of -1
        // matches no index, so every record is then sound.
        Put32(file, static_cast<int>(i) == nBadRecord ? nBadLength : nLength, shape.m_bBig);
        Put32(file, nLength, shape.m_bBig);
        file.insert(file.end(), frames[i].begin(), frames[i].end());
    }
    return file;
}

struct ReaderCase {
    const char* m_pszName;
    Bytes m_file;
    bool m_bOurs; // our reader takes the file
};

// What libpcap reads of the file: its frames, and its words for the record
// that ends the replay, empty at a clean end.
void ReadWithLibpcap(const std::string& strPath, std::vector<Bytes>& frames,
                     std::string& strError) {
    char szError[PCAP_ERRBUF_SIZE] = {};
    pcap_t* pPcap = pcap_open_offline(strPath.c_str(), szError);
    // ASSERT macros need a function returning void, which is why the results go out through
    // reference parameters.
    ASSERT_NE(pPcap, nullptr) << szError;
    pcap_pkthdr* pHeader = nullptr;
    const u_char* pData = nullptr;
    int nResult = 0;
    // The bytes are copied at once because libpcap may reuse its buffer on the next call. Any
    // result but 1 ends the loop.
    for (int n = 0; n < 100 && (nResult = pcap_next_ex(pPcap, &pHeader, &pData)) == 1; ++n)
        frames.emplace_back(pData, pData + pHeader->caplen);
    // A clean end gives another negative result and leaves the text empty. The number is one past
    // the frames read: two good frames put the failure at frame 3. The message lives in the
    // handle, so it is taken before pcap_close.
    if (nResult == PCAP_ERROR)
        strError = "Cannot read the capture file " + strPath + " at frame " +
                   std::to_string(frames.size() + 1) + ": " + pcap_geterr(pPcap);
    pcap_close(pPcap);
}

// The frames the device replays, and the text its end of input gives.
void ReplayWithTheDevice(const std::string& strPath, std::vector<Bytes>& frames,
                         std::string& strError) {
    CaptureOpenError error;
    auto pDevice = CPcapCaptureDevice::OpenFile(strPath, {}, error);
    ASSERT_NE(pDevice, nullptr) << error.m_strAdvice;
    bool bEnded = false;
    // The callback writes to locals of this function, so it must not run after the function
    // returns.
    pDevice->SetEndOfInputCallback([&](const std::string& strText) {
        bEnded = true;
        strError = strText;
    });
    CEvent event;
    CaptureOverlapped overlapped;
    overlapped.m_pEvent = &event;
    std::vector<BYTE> abBuffer(kMaxCapturedFrameLength);
    // The limit lets a device that never reports its end fail the check on bEnded instead of
    // looping forever.
    for (int n = 0; n < 100 && !bEnded; ++n) {
        DWORD dwBytes = 0;
        pDevice->DeviceIoControl(IOCTL_PROTOCOL_READ, abBuffer.data(), kMaxCapturedFrameLength,
                                 dwBytes, overlapped);
        DWORD dwError = 0;
        // The buffer serves every read, so just the first dwBytes bytes are copied, and only for a
        // read that completed successfully.
        if (event.IsSignalled() && GetOverlappedResult(overlapped, dwBytes, false, dwError))
            frames.emplace_back(abBuffer.begin(), abBuffer.begin() + dwBytes);
    }
    EXPECT_TRUE(bEnded);
    pDevice->Close();
}

class PcapFileReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(PcapFileReaderTest, ReplaysWhatLibpcapReadsAndEndsWithItsWords) {
    const ReaderCase& row = GetParam();
    // mkdtemp overwrites the X's in place, so the string must be writable.
    std::string strTemplate = (fs::temp_directory_path() / "nivlor-reader-XXXXXX").string();
    const fs::path folder = mkdtemp(strTemplate.data());
    const std::string strPath = (folder / "case.pcap").string();
    // The temporary stream is closed at the end of the statement, so the whole file is written
    // before anyone opens it.
    std::ofstream(strPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(row.m_file.data()),
               static_cast<std::streamsize>(row.m_file.size()));

    const int nFile = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(nFile, 0);
    // The comparisons below see only frames and text, which would not tell which reader took the
    // file.
    EXPECT_EQ(CPcapFileReader::Open(nFile) != nullptr, row.m_bOurs);
    close(nFile);

    std::vector<Bytes> expectedFrames, frames;
    std::string strExpectedError, strError;
    ReadWithLibpcap(strPath, expectedFrames, strExpectedError);
    ReplayWithTheDevice(strPath, frames, strError);
    // Frames are cut to what a read holds, as libpcap's would be.
    for (Bytes& frame : expectedFrames)
        if (frame.size() > static_cast<std::size_t>(kMaxCapturedFrameLength))
            frame.resize(kMaxCapturedFrameLength);
    EXPECT_EQ(frames, expectedFrames);
    EXPECT_EQ(strError, strExpectedError);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Marks and lengths all differ, so a lost, repeated or swapped frame shows in the comparison.
const std::vector<Bytes> kFrames = {Frame(1, 60), Frame(2, 1514), Frame(3, 100), Frame(4, 64)};

// nLength must not exceed the file's size, or resize would append zeros instead of cutting.
Bytes CutAt(Bytes file, std::size_t nLength) {
    file.resize(nLength);
    return file;
}

// Offset of the third record's header: 24 + 76 + 1530 = 1630. A cut at 1630 + 16 + 50 leaves half
// of that frame's 100 bytes; one at 1630 + 9 leaves 9 of its 16 header bytes. Two whole frames
// precede either cut.
constexpr std::size_t kThirdRecord = 24 + (16 + 60) + (16 + 1514);

// Damage falls on the third record, index 2, so good frames must be replayed before the error.
// With a snapshot length of 80, the frames of 1514 and 100 bytes exceed it while those of 60 and
// 64 fit.
INSTANTIATE_TEST_SUITE_P(
    CaptureFiles, PcapFileReaderTest,
    ::testing::Values(
        ReaderCase{"Microseconds", Capture({}, kFrames), true},
        ReaderCase{"Nanoseconds", Capture({.m_nMagic = 0xa1b23c4d}, kFrames), true},
        ReaderCase{"BigEndian", Capture({.m_bBig = true}, kFrames), true},
        ReaderCase{"NoRecords", Capture({}, {}), true},
        ReaderCase{"RecordCutShort", CutAt(Capture({}, kFrames), kThirdRecord + 16 + 50), true},
        ReaderCase{"RecordHeaderCutShort", CutAt(Capture({}, kFrames), kThirdRecord + 9), true},
        ReaderCase{"CaplenBeyondTheMaximum", Capture({}, kFrames, 2, 300000), true},
        ReaderCase{"CaplenAllOnes", Capture({}, kFrames, 2, 0xFFFFFFFF), true},
        // libpcap cuts such a record to the snapshot length and goes on.
        ReaderCase{"CaplenBeyondTheSnapshot", Capture({.m_nSnapLength = 80}, kFrames), true},
        ReaderCase{"SnapshotZero", Capture({.m_nSnapLength = 0}, kFrames), true},
        ReaderCase{"Version23", Capture({.m_nMinor = 3}, kFrames), false}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.m_pszName; });

} // namespace
} // namespace nivlor
