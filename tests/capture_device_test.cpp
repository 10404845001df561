/*
 * Tests packet capture from two sources behind one request interface: pcap files written on the
 * spot, and a live veth pair whose peer sits in another network namespace. Tests arm reads with
 * their own buffers and events, let the device complete them, and compare the bytes or the mark
 * that each generated frame carries. Some drive the device directly with control requests, others
 * hand it to the capture driver and record what its receive loop dispatches. A table of failing
 * opens checks the error details, using a child process where a privilege or descriptor limit has
 * to be set.
 */
#include "capture/capture_driver.h"
#include "platform/net/capture_device.h"
#include "support/isolated_network.h"
#include "support/quiet_host.h"
#include "support/scripted_capture_device.h"
#include "support/test_host.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/if_packet.h>
#include <memory>
#include <mutex>
#include <net/ethernet.h>
#include <net/if.h>
#include <numeric>
#include <optional>
#include <pcap/pcap.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Four digits and a terminating zero make up the five bytes that each bind request passes.
const AdapterBindKey kKey0000 = {'0', '0', '0', '0', 0};
// A capture file has no interface to ask for an address, so OpenFile is given this one; the
// address query and the driver's log line must show it again.
const std::array<BYTE, 6> kFileMac = {0x00, 0xa0, 0x24, 0x5b, 0x1c, 0x0e};
constexpr BYTE kMarkEtherType[2] = {0x88, 0xb5}; // local experimental

// A frame of nLength bytes (at least 14): broadcast, the experimental EtherType, nMark in
// the first payload bytes and a byte pattern after it.
std::vector<BYTE> MarkedFrame(int nMark, size_t nLength) {
    std::vector<BYTE> frame(nLength);
    // The pattern goes in first and the header and mark are written over it, so this order
    // matters. It repeats for marks 256 apart: frames 1 and 257 share it and differ only in the
    // mark bytes.
    for (size_t i = 0; i < nLength; ++i)
        frame[i] = static_cast<BYTE>(i * 7 + nMark);
    std::fill_n(frame.begin(), 6, 0xff);
    // The 0x02 in the first byte makes this a locally administered address, which no manufacturer
    // assigns.
    const BYTE abSource[6] = {0x02, 0, 0, 0, 0xf1, 0x02};
    std::copy_n(abSource, 6, frame.begin() + 6);
    frame[12] = kMarkEtherType[0];
    frame[13] = kMarkEtherType[1];
    // A frame of 14 or 15 bytes has no room for the mark, and MarkOf answers -1 for it. The mark
    // is stored high byte first: 3000 becomes 0x0b, 0xb8.
    if (nLength >= 16) {
        frame[14] = static_cast<BYTE>(nMark >> 8);
        frame[15] = static_cast<BYTE>(nMark);
    }
    return frame;
}

// Reverses MarkedFrame. The -1 for a short frame or another EtherType is what lets the live tests
// pass over traffic they did not send. Two bytes hold the mark, so only values from 0 to 65535
// come back unchanged.
int MarkOf(const BYTE* pFrame, DWORD dwLength) {
    if (dwLength < 16 || pFrame[12] != kMarkEtherType[0] || pFrame[13] != kMarkEtherType[1])
        return -1;
    return pFrame[14] << 8 | pFrame[15];
}

class TempFolder {
public:
    TempFolder() {
        std::string strTemplate = (fs::temp_directory_path() / "nivlor-capture-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string, and the
        // folder it creates has a name of its own for each instance.
        m_path = mkdtemp(strTemplate.data());
    }
    ~TempFolder() {
        std::error_code error;
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the destructor.
        fs::remove_all(m_path, error);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Writes the frames as a pcap file of link type nLinkType.
void WritePcap(const fs::path& path, const std::vector<std::vector<BYTE>>& frames,
               int nLinkType = DLT_EN10MB) {
    // A dead handle captures nothing; it only supplies the link type and the snapshot length for
    // the file header.
    pcap_t* pDead = pcap_open_dead(nLinkType, 65535);
    ASSERT_NE(pDead, nullptr);
    pcap_dumper_t* pDumper = pcap_dump_open(pDead, path.c_str());
    // A fatal assertion returns from this function only, which is why it returns void; the caller
    // carries on.
    ASSERT_NE(pDumper, nullptr) << pcap_geterr(pDead);
    for (size_t i = 0; i < frames.size(); ++i) {
        pcap_pkthdr header{};
        // Timestamps rise by a second per frame, and equal captured and original lengths mark each
        // frame as complete, even one of 2000 bytes.
        header.ts.tv_sec = 1000 + static_cast<long>(i);
        header.caplen = static_cast<bpf_u_int32>(frames[i].size());
        header.len = header.caplen;
        pcap_dump(reinterpret_cast<u_char*>(pDumper), &header, frames[i].data());
    }
    // Closing the dump writes out what is still buffered, so the file is complete before a test
    // opens it. The handle it was opened from goes last.
    pcap_dump_close(pDumper);
    pcap_close(pDead);
}

// One read request with its own buffer and event, as a receive block holds them.
struct ArmedRead {
    CEvent m_event;
    CaptureOverlapped m_overlapped;
    BYTE m_abData[kMaxCapturedFrameLength + 2] = {};

    DWORD Arm(ICaptureDevice& device, DWORD dwSize = kMaxCapturedFrameLength) {
        // The event must be in place before the request goes out, because the device signals it on
        // completion and Await waits on nothing else.
        m_overlapped.m_pEvent = &m_event;
        DWORD dwBytes = 0;
        // The byte count of the request itself is dropped: a read normally answers
        // ERROR_IO_PENDING here, and Await fetches the real length later.
        return device.DeviceIoControl(IOCTL_PROTOCOL_READ, m_abData, dwSize, dwBytes, m_overlapped);
    }
    // The frame's length once the read has completed within the time, else -1.
    int Await(std::chrono::milliseconds timeout = 5s) {
        if (!m_event.Wait(timeout))
            return -1;
        DWORD dwBytes = 0;
        DWORD dwError = 0;
        // The event has fired by now, so the result is asked for without waiting. A read that
        // completed with an error, such as one aborted by Close, gives -1 just like a timeout.
        return GetOverlappedResult(m_overlapped, dwBytes, false, dwError)
                   ? static_cast<int>(dwBytes)
                   : -1;
    }
};

// A control request; the error, with the count in dwBytes.
DWORD Control(ICaptureDevice& device, DWORD dwCode, void* pBuffer, DWORD dwSize, DWORD& dwBytes) {
    // Event and overlapped structure live only for this call, so use it for requests that are
    // answered at once. A read left pending would keep pointers to them after the return.
    CEvent event;
    CaptureOverlapped overlapped;
    overlapped.m_pEvent = &event;
    DWORD dwError = device.DeviceIoControl(dwCode, pBuffer, dwSize, dwBytes, overlapped);
    // A request that succeeds must have signalled its event by the time the call returns; for a
    // failed one nothing is checked.
    if (dwError == ERROR_SUCCESS) {
        EXPECT_TRUE(event.IsSignalled());
    }
    return dwError;
}

DWORD SetPacketFilter(ICaptureDevice& device, DWORD dwFilter) {
    OidRequest request{};
    request.m_dwOid = OID_GEN_CURRENT_PACKET_FILTER;
    request.m_dwLength = 4;
    std::memcpy(request.m_abData, &dwFilter, 4);
    DWORD dwBytes = 0;
    // The request size is the value's length plus nine: 13 for this four-byte filter, 15 for the
    // six-byte address in CurrentAddress.
    return Control(device, IOCTL_PROTOCOL_SET_OID, &request, 13, dwBytes);
}

std::string AdapterName(ICaptureDevice& device) {
    char szName[kAdapterNameBufferLength] = {};
    DWORD dwBytes = 0;
    EXPECT_EQ(Control(device, IOCTL_ENUM_ADAPTERS, szName, sizeof(szName), dwBytes), 0u);
    // The count includes the terminating zero, so "replay.pcap" with its 11 characters gives 12.
    // The buffer starts zeroed, which keeps strlen inside it when the request fails and writes
    // nothing.
    EXPECT_EQ(dwBytes, std::strlen(szName) + 1);
    return szName;
}

std::array<BYTE, 6> CurrentAddress(ICaptureDevice& device) {
    OidRequest request{};
    request.m_dwOid = OID_802_3_CURRENT_ADDRESS;
    request.m_dwLength = 6;
    DWORD dwBytes = 0;
    std::array<BYTE, 6> address{};
    // The answer comes back in the request's own buffer, behind the same header, so the returned
    // count is again the full 15 and not the six bytes of the address.
    EXPECT_EQ(Control(device, IOCTL_PROTOCOL_QUERY_OID, &request, 15, dwBytes), 0u);
    EXPECT_EQ(dwBytes, 15u);
    std::copy_n(request.m_abData, 6, address.begin());
    return address;
}

class PcapFileDeviceTest : public ::testing::Test {
protected:
    std::unique_ptr<CPcapCaptureDevice> Open(const std::vector<std::vector<BYTE>>& frames) {
        // The file name matters: the device reports it as its adapter name. A second call within
        // one test would overwrite the first file.
        fs::path path = m_folder.Path() / "replay.pcap";
        WritePcap(path, frames);
        CaptureOpenError error;
        auto pDevice = CPcapCaptureDevice::OpenFile(path, kFileMac, error);
        // The function returns a value, so a fatal assertion cannot be used here; callers check
        // the pointer themselves before they use it.
        EXPECT_NE(pDevice, nullptr) << error.m_strAdvice;
        return pDevice;
    }
    TempFolder m_folder;
};

TEST_F(PcapFileDeviceTest, AnswersTheControlRequests) {
    auto pDevice = Open({MarkedFrame(1, 60)});
    ASSERT_TRUE(pDevice);
    AdapterBindKey key = kKey0000;
    DWORD dwBytes = 0;
    EXPECT_EQ(Control(*pDevice, IOCTL_PROTOCOL_BIND, key.data(), 5, dwBytes), 0u);
    EXPECT_EQ(dwBytes, 5u);
    EXPECT_EQ(AdapterName(*pDevice), "replay.pcap");
    EXPECT_EQ(CurrentAddress(*pDevice), kFileMac);
    EXPECT_EQ(SetPacketFilter(*pDevice, NDIS_PACKET_TYPE_PROMISCUOUS), 0u);

    OidRequest request{};
    request.m_dwOid = OID_GEN_CURRENT_PACKET_FILTER;
    request.m_dwLength = 4;
    // The statistics request reads back the filter that was just set, which shows that the device
    // stored it and did not merely accept it.
    EXPECT_EQ(Control(*pDevice, IOCTL_PROTOCOL_STATISTICS, &request, 13, dwBytes), 0u);
    // SetPacketFilter copies the filter in the machine's byte order, so on a little-endian machine
    // the first byte holds all of a value this small.
    EXPECT_EQ(request.m_abData[0], NDIS_PACKET_TYPE_PROMISCUOUS);

    // What the driver does not know it refuses, as NDIS does.
    request = {};
    request.m_dwOid = 0x01020101; // an 802.3 statistics counter
    request.m_dwLength = 4;
    EXPECT_EQ(Control(*pDevice, IOCTL_PROTOCOL_QUERY_OID, &request, 13, dwBytes),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(Control(*pDevice, 0x80000024, &request, 13, dwBytes), ERROR_INVALID_FUNCTION);
}

TEST_F(PcapFileDeviceTest, DeliversEveryFrameInOrderAndReportsTheEnd) {
    // The lengths cover a short frame, the longest standard Ethernet frame without its checksum,
    // one beyond that and a bare 14-byte header. For any frame longer than kMaxCapturedFrameLength
    // only that many bytes are expected.
    std::vector<std::vector<BYTE>> frames = {MarkedFrame(1, 60), MarkedFrame(2, 1514),
                                             MarkedFrame(3, 2000), MarkedFrame(4, 14)};
    // Before the device, so they outlive its thread.
    std::array<ArmedRead, 6> reads;
    CEvent endOfInput;
    auto pDevice = Open(frames);
    ASSERT_TRUE(pDevice);
    // This start value tells a callback that never ran from one that reported no error, which
    // passes an empty string.
    std::string strReadError = "not called";
    pDevice->SetEndOfInputCallback([&](const std::string& strError) {
        // Stored before the event is set, since the test reads the string as soon as its wait
        // returns.
        strReadError = strError;
        endOfInput.Set();
    });

    // Six reads for four frames: reads are filled in the order they were armed, so read i must
    // hold frame i, and the last two stay pending.
    for (ArmedRead& read : reads)
        ASSERT_EQ(read.Arm(*pDevice), ERROR_IO_PENDING);
    for (size_t i = 0; i < frames.size(); ++i) {
        size_t nExpected = std::min<size_t>(frames[i].size(), kMaxCapturedFrameLength);
        ASSERT_EQ(reads[i].Await(), static_cast<int>(nExpected)) << "frame " << i;
        EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].begin() + nExpected, reads[i].m_abData))
            << "frame " << i;
    }
    // The last two reads find no frame.
    EXPECT_EQ(reads[4].m_overlapped.m_dwStatus, ERROR_IO_PENDING);

    // Frames delivered but not handed back yet: not the end.
    EXPECT_FALSE(endOfInput.Wait(200ms));
    EXPECT_FALSE(pDevice->IsEndOfInput());
    // Arming a read again hands its frame back. After the fourth, no frame is out and the file has
    // no more, so the end can be reported; all six reads are then pending.
    for (size_t i = 0; i < frames.size(); ++i)
        reads[i].Arm(*pDevice);
    EXPECT_TRUE(endOfInput.Wait(5s));
    EXPECT_TRUE(pDevice->IsEndOfInput());
    EXPECT_EQ(strReadError, "");
    // Not asked to end the receive loop.
    EXPECT_FALSE(pDevice->HasEndedReceiving());

    // Close must complete the reads that are still pending, with the abort status and their events
    // set, so that nobody waits for them forever. Afterwards even a bind is refused.
    pDevice->Close();
    for (ArmedRead& read : reads) {
        EXPECT_TRUE(read.m_event.IsSignalled());
        EXPECT_EQ(read.m_overlapped.m_dwStatus, ERROR_OPERATION_ABORTED);
    }
    DWORD dwBytes = 0;
    AdapterBindKey key = kKey0000;
    EXPECT_EQ(Control(*pDevice, IOCTL_PROTOCOL_BIND, key.data(), 5, dwBytes),
              ERROR_INVALID_FUNCTION);
}

TEST_F(PcapFileDeviceTest, AReadSmallerThanTheFrameGetsItsStart) {
    std::vector<BYTE> frame = MarkedFrame(7, 300);
    ArmedRead read;
    auto pDevice = Open({frame});
    ASSERT_TRUE(pDevice);
    read.Arm(*pDevice, 100);
    // The short read completes as a success with the 100 bytes it asked for; an error for the cut
    // frame would show here as -1.
    ASSERT_EQ(read.Await(), 100);
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 100, read.m_abData));
}

// Reads are filled in batches; one armed alone while the client still
// holds many frames is served all the same.
TEST_F(PcapFileDeviceTest, AReadArmedWhileManyFramesAreHeldIsServed) {
    constexpr int kHeld = 40;
    std::vector<std::vector<BYTE>> frames;
    // The five extra frames keep the file from running out, so the late read has a frame to fetch
    // and does not meet the end of input.
    for (int i = 0; i < kHeld + 5; ++i)
        frames.push_back(MarkedFrame(i, 60));
    std::array<ArmedRead, kHeld + 1> reads;
    auto pDevice = Open(frames);
    ASSERT_TRUE(pDevice);
    for (int i = 0; i < kHeld; ++i)
        ASSERT_EQ(reads[i].Arm(*pDevice), ERROR_IO_PENDING);
    // None of these 40 reads is armed again, so all their frames still count as held when the last
    // read is armed.
    for (int i = 0; i < kHeld; ++i) {
        ASSERT_EQ(reads[i].Await(), 60) << i;
        EXPECT_EQ(MarkOf(reads[i].m_abData, 60), i);
    }
    ASSERT_EQ(reads[kHeld].Arm(*pDevice), ERROR_IO_PENDING);
    ASSERT_EQ(reads[kHeld].Await(), 60);
    // Marks start at 0, so the 41st frame carries 40: the late read gets the very next frame, with
    // none skipped.
    EXPECT_EQ(MarkOf(reads[kHeld].m_abData, 60), kHeld);
}

// The whole replay through the receive loop: more frames than blocks and
// than the device reads ahead, none lost, in file order, and the end of the
// file stops the loop, also when the file ends before the loop has started.
TEST_F(PcapFileDeviceTest, ReplaysThroughTheReceiveLoopExactly) {
    for (int nFrames : {3000, 300, 1, 0}) {
        SCOPED_TRACE(nFrames);
        std::vector<std::vector<BYTE>> frames;
        // Lengths run from 60 to 1513 in steps of five and wrap: frame 290 has 1510 bytes and
        // frame 291 has 61. Neighbouring frames thus differ in length, which exposes a length
        // carried over from the previous frame.
        for (int i = 0; i < nFrames; ++i)
            frames.push_back(MarkedFrame(i, 60 + static_cast<size_t>(i) * 5 % 1454));
        fs::path path = m_folder.Path() / "replay.pcap";
        WritePcap(path, frames);

        test::CTestHost host;
        // A set stop event stands for a loop that is not running. StartCapture clears it once the
        // loop is up, which the live test further down waits for.
        host.m_stopEvent.Set();
        std::vector<std::vector<BYTE>> dispatched;
        CaptureDriverSystem system;
        system.m_fnOpenDevice = [&](CaptureOpenError& error) -> std::unique_ptr<ICaptureDevice> {
            auto pDevice = CPcapCaptureDevice::OpenFile(path, kFileMac, error);
            // Nothing else in this test stops the loop, so without this request StartCapture would
            // not return at the end of the file.
            if (pDevice)
                pDevice->EndReceivingAtEndOfInput();
            return pDevice;
        };
        system.m_fnDispatchFrame = [&](const std::uint8_t* pFrame, int nLength, IMainWindowHost&) {
            // The bytes are copied because the receive blocks are fewer than the frames and get
            // used again.
            dispatched.emplace_back(pFrame, pFrame + nLength);
        };
        CCaptureDriver driver(std::move(system));

        // The call blocks for the whole replay, so the comparison below sees the finished list.
        EXPECT_EQ(driver.StartCapture(kKey0000, host), 0);

        // Comparing the whole lists covers count, order, length and content at once.
        EXPECT_EQ(dispatched, frames);
        EXPECT_TRUE(host.m_prompts.Shown().empty());
        ASSERT_GE(host.m_log.Lines().size(), 2u);
        EXPECT_EQ(host.m_log.Lines()[0], "Adapter name: replay.pcap");
        EXPECT_EQ(host.m_log.Lines()[1], "Current network address: 00-a0-24-5b-1c-0e");
    }
}

// What the opening process gives up first, for failures that the test's
// own powers would otherwise hide.
enum class Limit {
    None,
    NoFileAccess,     // CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH dropped
    NoFreeDescriptor, // RLIMIT_NOFILE at the lowest free descriptor
    // Live: the capture helper is one this user may not run (no execute
    // bit, as the installed one is to a user outside its group), or none.
    HelperNotRunnable,
    HelperMissing,
};

// The build tree's capture helper, which the tests run as the program does.
LiveCaptureOptions HelperOptions(LiveCaptureOptions options = {}) {
    // Only the helper path is replaced; a buffer size or callback that the caller has set stays as
    // it is.
    options.m_strHelperPath = NIVLOR_CAPTURE_HELPER;
    return options;
}
constexpr char kMissingHelper[] = "/nonexistent/nivlor-capture";

bool ApplyLimit(Limit nLimit) {
    if (nLimit == Limit::NoFreeDescriptor) {
        // open returns the lowest free number, and the limit is one above the highest number
        // allowed. With 0 to 7 in use it returns 8; after the close, a limit of 8 allows only
        // those eight, so the next open fails with EMFILE.
        int nFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
        rlimit limit{};
        if (nFree < 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return false;
        close(nFree);
        limit.rlim_cur = static_cast<rlim_t>(nFree);
        return setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface spreads the capability bits over two 32-bit sets, so the kernel
    // fills two elements. Process number 0 in the header means the caller.
    __user_cap_data_struct aData[2] = {};
    if (syscall(SYS_capget, &header, aData) != 0)
        return false;
    // Both capabilities have numbers below 32 and so sit in the first element. Without them even
    // root is held to the permission bits of a file. For the two helper limits nothing is cleared
    // and the same sets are written back.
    if (nLimit == Limit::NoFileAccess)
        aData[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH);
    return syscall(SYS_capset, &header, aData) == 0;
}

struct OpenOutcome {
    bool m_bOpened = false;
    CaptureOpenError m_error;
};

// Runs fnOpen under the limit, in a child process when there is one so that
// the test process keeps its powers; false from fnOpen is a failed open.
OpenOutcome OpenLimited(Limit nLimit, const std::function<bool(CaptureOpenError&)>& fnOpen) {
    OpenOutcome outcome;
    if (nLimit == Limit::None) {
        // With no limit to set, the open runs right here and fills the outcome directly.
        outcome.m_bOpened = fnOpen(outcome.m_error);
        return outcome;
    }
    int aPipe[2];
    // Made before the fork and before any limit, so the child can report through it even when it
    // can open no further descriptor.
    if (pipe(aPipe) != 0) {
        ADD_FAILURE() << "no pipe";
        return outcome;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(aPipe[0]);
        std::string strReport;
        // If the limit cannot be set, the report stays empty and the parent fails the test when it
        // tries to parse it.
        if (ApplyLimit(nLimit)) {
            CaptureOpenError error;
            bool bOpened = fnOpen(error);
            // The advice comes last because it contains spaces. For an open without a free
            // descriptor the fields are 0, the kind, 4, 24 and then the line.
            strReport = std::to_string(bOpened) + " " +
                        std::to_string(static_cast<int>(error.m_nFailure)) + " " +
                        std::to_string(error.m_dwSystemError) + " " +
                        std::to_string(error.m_nErrno) + " " + error.m_strAdvice;
        }
        [[maybe_unused]] ssize_t n = write(aPipe[1], strReport.data(), strReport.size());
        // _exit skips exit handlers, static destructors and buffered output inherited from the
        // test process, which would otherwise run or appear a second time.
        _exit(0);
    }
    // The parent has to close its own write end, or the read loop would never see the end of the
    // pipe.
    close(aPipe[1]);
    std::string strReport;
    char achChunk[512];
    // Reading goes on to the end before the wait, so a child with a long report cannot block on a
    // full pipe. When fork has failed the loop does not run and the empty report fails below.
    for (ssize_t n; pid > 0 && (n = read(aPipe[0], achChunk, sizeof(achChunk))) > 0;)
        strReport.append(achChunk, static_cast<size_t>(n));
    close(aPipe[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    std::istringstream report(strReport);
    int nFailure = 0;
    if (!(report >> outcome.m_bOpened >> nFailure >> outcome.m_error.m_dwSystemError >>
          outcome.m_error.m_nErrno)) {
        ADD_FAILURE() << "the limit could not be set in a child process";
        return outcome;
    }
    outcome.m_error.m_nFailure = static_cast<CaptureFailure>(nFailure);
    // Drops the one space that separates the numbers from the advice.
    report.get();
    // With a zero byte as delimiter, line breaks are kept, so advice of more than one line still
    // reaches the test's check for '\n'.
    std::getline(report, outcome.m_error.m_strAdvice, '\0');
    return outcome;
}

struct OpenFailureCase {
    const char* m_pszName;
    // Makes the capture file to open in the folder; empty for a live open.
    std::function<fs::path(const fs::path& folder)> m_fnMakeFile;
    Limit m_nLimit;
    CaptureFailure m_nFailure;
    DWORD m_dwSystemError;
    // Zero where no system call failed: the file could be read, but its content was refused.
    int m_nErrno;
    // The advice; for a file what follows "Cannot read the capture file PATH: ",
    // nullptr for libpcap's own words about the file.
    const char* m_pszAdvice;
};

// googletest finds this function by argument-dependent lookup; without it a row would be printed
// as raw bytes.
void PrintTo(const OpenFailureCase& row, std::ostream* pStream) {
    *pStream << row.m_pszName;
}

fs::path WriteGoodPcap(const fs::path& path) {
    WritePcap(path, {MarkedFrame(1, 60)});
    // Handing the path back lets a row write the file and go on in one expression, such as
    // appending a name below a plain file.
    return path;
}

class CaptureOpenFailureTest : public ::testing::TestWithParam<OpenFailureCase> {};

// Every open failure comes with its kind, the Win32 number the driver shows
// and the one finished line a user reads (the console prints it as it is).
TEST_P(CaptureOpenFailureTest, GivesTheKindTheNumberAndTheLine) {
    const OpenFailureCase& row = GetParam();
    TempFolder folder;
    // The file is made before any limit applies, as the limited process might be unable to create
    // it.
    fs::path path = row.m_fnMakeFile ? row.m_fnMakeFile(folder.Path()) : fs::path();
    LiveCaptureOptions options = HelperOptions();
    if (row.m_nLimit == Limit::HelperNotRunnable) {
        options.m_strHelperPath = folder.Path() / "nivlor-capture";
        fs::copy_file(NIVLOR_CAPTURE_HELPER, options.m_strHelperPath);
        // Leaves no execute bit for anyone, not even the owner. That stops root as well, who may
        // run a file only if at least one such bit is set.
        fs::permissions(options.m_strHelperPath, fs::perms::owner_read | fs::perms::owner_write);
    } else if (row.m_nLimit == Limit::HelperMissing) {
        options.m_strHelperPath = kMissingHelper;
    }
    // Only success or failure comes back, not the device: under a limit the open happens in
    // another process, and a pointer from there would mean nothing here.
    OpenOutcome outcome = OpenLimited(row.m_nLimit, [&](CaptureOpenError& error) {
        return row.m_fnMakeFile ? CPcapCaptureDevice::OpenFile(path, kFileMac, error) != nullptr
                                : CPcapCaptureDevice::OpenLive(nullptr, error, options) != nullptr;
    });

    ASSERT_FALSE(outcome.m_bOpened);
    const CaptureOpenError& error = outcome.m_error;
    EXPECT_EQ(error.m_nFailure, row.m_nFailure);
    EXPECT_EQ(error.m_dwSystemError, row.m_dwSystemError);
    EXPECT_EQ(error.m_nErrno, row.m_nErrno);
    std::string strExpected;
    if (!row.m_fnMakeFile) {
        // A live row holds the complete line, while a file row holds only the part after the path,
        // which is not known until the folder exists.
        strExpected = row.m_pszAdvice;
    } else if (row.m_pszAdvice) {
        strExpected = "Cannot read the capture file " + path.string() + ": " + row.m_pszAdvice;
    } else {
        char szPcapError[PCAP_ERRBUF_SIZE] = {};
        // libpcap is asked about the same file, so the test does not depend on how the installed
        // library words its errors.
        EXPECT_EQ(pcap_open_offline(path.c_str(), szPcapError), nullptr);
        strExpected = "Cannot read the capture file " + path.string() + ": " + szPcapError;
    }
    EXPECT_EQ(error.m_strAdvice, strExpected);
    EXPECT_EQ(error.m_strAdvice.find('\n'), std::string::npos);
}

// The last argument makes each row's name part of the test name, so names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    CaptureDevice, CaptureOpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"Missing", [](const fs::path& f) { return f / "missing.pcap"; },
                        Limit::None, CaptureFailure::FileNotFound, ERROR_FILE_NOT_FOUND, ENOENT,
                        "No such file or directory"},
        OpenFailureCase{
            "FileOnThePath",
            [](const fs::path& f) { return WriteGoodPcap(f / "plain.pcap") / "x.pcap"; },
            Limit::None, CaptureFailure::FileNotFound, ERROR_PATH_NOT_FOUND, ENOTDIR,
            "Not a directory"},
        OpenFailureCase{"Folder", [](const fs::path& f) { return f; }, Limit::None,
                        CaptureFailure::FileIsDirectory, ERROR_ACCESS_DENIED, EISDIR,
                        "Is a directory"},
        OpenFailureCase{"Unreadable",
                        [](const fs::path& f) {
                            fs::path path = WriteGoodPcap(f / "locked.pcap");
                            // No permission for anyone, but this stops root only together with the
                            // dropped file capabilities, hence the limit in this row.
                            fs::permissions(path, fs::perms::none);
                            return path;
                        },
                        Limit::NoFileAccess, CaptureFailure::FileUnreadable, ERROR_ACCESS_DENIED,
                        EACCES, "Permission denied"},
        OpenFailureCase{"FileWithoutAFreeDescriptor",
                        [](const fs::path& f) { return WriteGoodPcap(f / "good.pcap"); },
                        Limit::NoFreeDescriptor, CaptureFailure::OutOfResources,
                        ERROR_TOO_MANY_OPEN_FILES, EMFILE, "Too many open files"},
        OpenFailureCase{"NotACapture",
                        [](const fs::path& f) {
                            // The temporary stream is closed at the end of this statement, so the
                            // text is on disk before the path is returned.
                            std::ofstream(f / "text.pcap") << "no capture here\n";
                            return f / "text.pcap";
                        },
                        Limit::None, CaptureFailure::NotAnEthernetCapture, ERROR_BAD_FORMAT, 0,
                        nullptr},
        OpenFailureCase{"NotEthernet",
                        [](const fs::path& f) {
                            // A well-formed pcap file, so that the link type is the only reason to
                            // refuse it.
                            WritePcap(f / "raw.pcap", {{0x45, 0, 0, 20}}, DLT_RAW);
                            return f / "raw.pcap";
                        },
                        Limit::None, CaptureFailure::NotAnEthernetCapture, ERROR_BAD_FORMAT, 0,
                        "not a capture of Ethernet frames"},
        // Never the errno as the number: EACCES is 13, not access denied to the driver.
        OpenFailureCase{"LiveWithAHelperThisUserMayNotRun", nullptr, Limit::HelperNotRunnable,
                        CaptureFailure::NotPermitted, ERROR_ACCESS_DENIED, EACCES,
                        kCaptureGroupAdvice},
        OpenFailureCase{"LiveWithoutTheHelper", nullptr, Limit::HelperMissing,
                        CaptureFailure::DeviceMissing, ERROR_FILE_NOT_FOUND, ENOENT,
                        "Cannot start packet capture: the capture helper "
                        "/nonexistent/nivlor-capture is missing"},
        OpenFailureCase{"LiveWithoutAFreeDescriptor", nullptr, Limit::NoFreeDescriptor,
                        CaptureFailure::OutOfResources, ERROR_TOO_MANY_OPEN_FILES, EMFILE,
                        "Cannot start packet capture: Too many open files"}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& info) { return info.param.m_pszName; });

// Live capture on a veth pair: this end in the test's own network namespace,
// the peer in a named namespace of its own, removed at the end.
class LiveCaptureTest : public ::testing::Test {
protected:
    static constexpr const char* kLocal = "nvf1a";
    static constexpr const char* kPeer = "nvf1b";

    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for network namespaces";
        // Comes before any link is made, so that the local end appears in the private namespace
        // and not among the machine's own interfaces.
        ASSERT_TRUE(test::IsolateNetwork());
        // The process number keeps test runs that happen at the same time from clashing over the
        // name.
        m_strNamespace = "nivlor-f1-" + std::to_string(getpid());
        ASSERT_EQ(Run("ip netns add " + m_strNamespace), 0);
        m_bNamespace = true;
        ASSERT_EQ(Run(std::string("ip link add ") + kLocal + " type veth peer name " + kPeer +
                      " netns " + m_strNamespace),
                  0);
        // A fixed address, so that the test of the address query knows what to expect.
        ASSERT_EQ(Run(std::string("ip link set ") + kLocal + " address 02:00:00:f1:00:01 up"), 0);
        ASSERT_EQ(Run("ip -n " + m_strNamespace + " link set " + kPeer + " up"), 0);
    }
    void TearDown() override {
        // Also reached when SetUp skipped or failed early, hence the flag. Removing the namespace
        // destroys the peer, and a veth pair goes as a whole, so the local end disappears with it.
        if (m_bNamespace)
            Run("ip netns del " + m_strNamespace);
    }

    static int Run(const std::string& strCommand) {
        // The output is discarded, and only a command that succeeds gives 0. In a pipeline the
        // result is that of the last command.
        return std::system((strCommand + " >/dev/null 2>&1").c_str());
    }

    std::unique_ptr<CPcapCaptureDevice> OpenBound(const std::string& strInterface,
                                                  DWORD& dwBindError) {
        CaptureOpenError error;
        auto pDevice = CPcapCaptureDevice::OpenLive(
            [strInterface](const AdapterBindKey& key) {
                return key == kKey0000 ? strInterface : std::string();
            },
            error, HelperOptions());
        EXPECT_NE(pDevice, nullptr) << error.m_strAdvice;
        if (!pDevice)
            return nullptr;
        AdapterBindKey key = kKey0000;
        DWORD dwBytes = 0;
        // The interface is looked up at the bind and not at the open, so an unknown one shows up
        // in dwBindError while the device pointer is still valid.
        dwBindError = Control(*pDevice, IOCTL_PROTOCOL_BIND, key.data(), 5, dwBytes);
        return pDevice;
    }

    // Sends the frames out of the peer, from inside its namespace.
    void SendFromPeer(const std::vector<std::vector<BYTE>>& frames) {
        std::string strNamespace = m_strNamespace;
        bool bSent = false;
        // A thread of its own enters the peer's namespace, so the test thread stays where it is.
        // Errors inside only leave bSent false, which is checked after the join.
        std::thread sender([&] {
            int nNamespace = open(("/run/netns/" + strNamespace).c_str(), O_RDONLY | O_CLOEXEC);
            if (nNamespace < 0)
                return;
            // Moves only this thread.
            bool bEntered = setns(nNamespace, CLONE_NEWNET) == 0;
            close(nNamespace);
            // Protocol 0 makes this a socket for sending only: it receives no frames.
            int nSocket = bEntered ? socket(AF_PACKET, SOCK_RAW, 0) : -1;
            if (nSocket < 0)
                return;
            sockaddr_ll address{};
            address.sll_family = AF_PACKET;
            // Must follow the change of namespace, since the peer's name exists only there. A
            // result of 0 means there is no such interface, and nothing is sent.
            address.sll_ifindex = static_cast<int>(if_nametoindex(kPeer));
            address.sll_halen = 6;
            bSent = address.sll_ifindex != 0;
            // A veth passes each frame on through the sending processor's
            // backlog; a sender that moves between processors mid-burst
            // would hand the frames over out of order.
            if (int nCpu = sched_getcpu(); nCpu >= 0) {
                cpu_set_t oneCpu;
                CPU_ZERO(&oneCpu);
                CPU_SET(nCpu, &oneCpu);
                sched_setaffinity(0, sizeof(oneCpu), &oneCpu);
            }
            for (const std::vector<BYTE>& frame : frames) {
                // After the first failure the remaining frames are skipped, and a frame sent only
                // in part counts as a failure too.
                bSent = bSent && sendto(nSocket, frame.data(), frame.size(), 0,
                                        reinterpret_cast<sockaddr*>(&address),
                                        sizeof(address)) == static_cast<ssize_t>(frame.size());
            }
            close(nSocket);
        });
        sender.join();
        ASSERT_TRUE(bSent);
    }

    // Packet-socket promiscuity shows only in the link's promiscuity count.
    static bool IsPromiscuous(const char* pszInterface) {
        // The status of the pipeline is grep's: 0 when the count is at least 1, so true means that
        // someone holds the link in promiscuous mode.
        return Run(std::string("ip -d link show ") + pszInterface +
                   " | grep -q 'promiscuity [1-9]'") == 0;
    }

    std::string m_strNamespace;
    bool m_bNamespace = false;
};

TEST_F(LiveCaptureTest, DeliversFramesFromTheWireInOrder) {
    // Far more reads than the five frames sent, because each foreign frame uses one up as well.
    std::array<ArmedRead, 32> reads;
    DWORD dwBindError = 0;
    auto pDevice = OpenBound(kLocal, dwBindError);
    ASSERT_TRUE(pDevice);
    ASSERT_EQ(dwBindError, 0u);
    EXPECT_EQ(AdapterName(*pDevice), kLocal);
    EXPECT_EQ(CurrentAddress(*pDevice), (std::array<BYTE, 6>{0x02, 0, 0, 0xf1, 0, 1}));
    // Binding alone must not switch the mode on; only the filter request that follows may.
    EXPECT_FALSE(IsPromiscuous(kLocal));
    ASSERT_EQ(SetPacketFilter(*pDevice, NDIS_PACKET_TYPE_PROMISCUOUS), 0u);
    EXPECT_TRUE(IsPromiscuous(kLocal));

    // Other traffic of a link coming up (IPv6 router and neighbour
    // messages) may come in between; only the marked frames are counted.
    constexpr int kFrames = 5;
    std::vector<std::vector<BYTE>> frames;
    // The lengths are 60, 61, 1514, 63 and 64, so a frame delivered with its neighbour's length is
    // noticed.
    for (int i = 0; i < kFrames; ++i)
        frames.push_back(MarkedFrame(i, i == 2 ? 1514 : 60 + static_cast<size_t>(i)));
    for (ArmedRead& read : reads)
        ASSERT_EQ(read.Arm(*pDevice), ERROR_IO_PENDING);
    SendFromPeer(frames);

    std::vector<int> marks;
    for (size_t i = 0; i < reads.size() && static_cast<int>(marks.size()) < kFrames; ++i) {
        int nLength = reads[i].Await();
        ASSERT_GT(nLength, 0) << "read " << i;
        int nMark = MarkOf(reads[i].m_abData, static_cast<DWORD>(nLength));
        if (nMark < 0)
            continue;
        marks.push_back(nMark);
        ASSERT_EQ(static_cast<size_t>(nLength), frames[nMark].size());
        EXPECT_TRUE(std::equal(frames[nMark].begin(), frames[nMark].end(), reads[i].m_abData));
    }
    EXPECT_EQ(marks, (std::vector<int>{0, 1, 2, 3, 4}));
    pDevice->Close();
    // Closing the device gives the mode up even though the filter was never reset.
    EXPECT_FALSE(IsPromiscuous(kLocal));
}

// Frames that come while no read is armed wait in the capture buffer and
// complete the reads armed later, in order; none is lost.
TEST_F(LiveCaptureTest, FramesWithoutAnArmedReadWaitInTheBuffer) {
    std::array<ArmedRead, 8> reads;
    DWORD dwBindError = 0;
    auto pDevice = OpenBound(kLocal, dwBindError);
    ASSERT_TRUE(pDevice);
    ASSERT_EQ(dwBindError, 0u);
    SendFromPeer({MarkedFrame(1, 60), MarkedFrame(2, 60), MarkedFrame(3, 60)});
    // In the buffer once the kernel has taken them.
    for (int i = 0; i < 100 && pDevice->GetStatistics().m_nBuffered < 3; ++i)
        std::this_thread::sleep_for(20ms);
    // With no read armed nothing may count as delivered, which shows that the frames really waited
    // in the buffer.
    EXPECT_EQ(pDevice->GetStatistics().m_nDelivered, 0u);

    for (ArmedRead& read : reads)
        ASSERT_EQ(read.Arm(*pDevice), ERROR_IO_PENDING);
    std::vector<int> marks;
    // Eight reads for three frames leave five for foreign traffic in between.
    for (size_t i = 0; i < reads.size() && marks.size() < 3; ++i) {
        const int nLength = reads[i].Await();
        ASSERT_GT(nLength, 0) << "read " << i;
        if (int nMark = MarkOf(reads[i].m_abData, static_cast<DWORD>(nLength)); nMark >= 0)
            marks.push_back(nMark);
    }
    EXPECT_EQ(marks, (std::vector<int>{1, 2, 3}));
    const CaptureStatistics statistics = pDevice->GetStatistics();
    EXPECT_EQ(statistics.m_nNoRoom, 0u);
    EXPECT_EQ(statistics.m_nInterfaceDropped, 0u);
}

// Promiscuous mode is asked for on the capture the bind opened: the frames
// already in its buffer are still delivered after the request.
TEST_F(LiveCaptureTest, PromiscuousModeKeepsTheFramesInTheBuffer) {
    std::array<ArmedRead, 8> reads;
    DWORD dwBindError = 0;
    auto pDevice = OpenBound(kLocal, dwBindError);
    ASSERT_TRUE(pDevice);
    ASSERT_EQ(dwBindError, 0u);
    SendFromPeer({MarkedFrame(1, 60), MarkedFrame(2, 60), MarkedFrame(3, 60)});
    for (int i = 0; i < 100 && pDevice->GetStatistics().m_nBuffered < 3; ++i)
        std::this_thread::sleep_for(20ms);
    // The wait above matters: frames that came only after this request would prove nothing about
    // those already in the buffer.
    ASSERT_EQ(SetPacketFilter(*pDevice, NDIS_PACKET_TYPE_PROMISCUOUS), 0u);
    EXPECT_TRUE(IsPromiscuous(kLocal));

    for (ArmedRead& read : reads)
        ASSERT_EQ(read.Arm(*pDevice), ERROR_IO_PENDING);
    std::vector<int> marks;
    for (size_t i = 0; i < reads.size() && marks.size() < 3; ++i) {
        const int nLength = reads[i].Await();
        ASSERT_GT(nLength, 0) << "read " << i;
        if (int nMark = MarkOf(reads[i].m_abData, static_cast<DWORD>(nLength)); nMark >= 0)
            marks.push_back(nMark);
    }
    EXPECT_EQ(marks, (std::vector<int>{1, 2, 3}));
    // An empty filter ends promiscuous mode while the device stays open, unlike the live test
    // above, where Close does it.
    ASSERT_EQ(SetPacketFilter(*pDevice, 0), 0u);
    EXPECT_FALSE(IsPromiscuous(kLocal));
}

// Prompts whose question waits until the test answers it.
class CHeldPrompts : public test::CRefusingPrompts {
public:
    MessageResult MessageBox(const std::string&, const std::string&, MessageButtons, MessageIcon,
                             bool) override {
        // Announce first, then wait: the test answers only after it has seen m_asked, so the other
        // order would stall for the full 30 seconds. That limit lets a broken test end instead of
        // hanging.
        m_asked.Set();
        m_answered.Wait(std::chrono::seconds(30));
        return MessageResult::No;
    }
    CEvent m_asked;
    CEvent m_answered;
};

class CHeldHost : public test::CTestHost {
public:
    IPrompts& GetPrompts() override { return m_heldPrompts; }
    CHeldPrompts m_heldPrompts;
};

// While a question holds the monitor thread, the frames that come wait in
// the capture buffer and are analysed after the answer, in order; what the
// buffer cannot hold is lost and counted, never more.
TEST_F(LiveCaptureTest, FramesThatComeWhileAQuestionWaitsAreAnalysedAfterTheAnswer) {
    struct Case {
        const char* m_pszName;
        int m_nBufferBytes;
        int m_nFrames; // sent while the question waits
    };
    // The same burst meets both buffers. In the small one, 262144 bytes for 3000 frames come to
    // about 87 bytes each, for 60 bytes of frame and its bookkeeping, so this row expects losses.
    const Case aCases[] = {
        {"default buffer", kDefaultCaptureBufferBytes, 3000},
        {"buffer too small", 256 * 1024, 3000},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        CHeldHost host;
        host.m_stopEvent.Set();
        // Stays empty unless the closing callback has run, which is checked before the counts are
        // used.
        std::optional<CaptureStatistics> counts;
        std::vector<int> marks;
        std::mutex marksMutex;
        CaptureDriverSystem system;
        system.m_fnOpenDevice = [&](CaptureOpenError& error) -> std::unique_ptr<ICaptureDevice> {
            LiveCaptureOptions options;
            options.m_nBufferBytes = testCase.m_nBufferBytes;
            // The driver owns the device, so this callback is how the test gets the final counts.
            options.m_fnClosed = [&counts](const CaptureStatistics& statistics) {
                counts = statistics;
            };
            return CPcapCaptureDevice::OpenLive([](const AdapterBindKey&) { return kLocal; }, error,
                                                HelperOptions(options));
        };
        system.m_fnDispatchFrame = [&](const std::uint8_t* pFrame, int nLength,
                                       IMainWindowHost& mainWindow) {
            const int nMark = MarkOf(pFrame, static_cast<DWORD>(nLength));
            if (nMark < 0)
                return;
            {
                // Guards against the test thread, which reads the size meanwhile. The lock ends
                // before the question below, so it is not held for as long as the answer takes.
                std::lock_guard lock(marksMutex);
                marks.push_back(nMark);
            }
            // Only frame 0 asks, so one question holds up the thread and the rest of the burst
            // runs through without any.
            if (nMark == 0)
                mainWindow.GetPrompts().MessageBox("Remove the trojan?", "Nivlor Alert",
                                                   MessageButtons::YesNo, MessageIcon::Question,
                                                   false);
        };
        CCaptureDriver driver(std::move(system));
        // StartCapture returns only when the loop ends, so it needs a thread of its own while the
        // test sends and answers.
        std::thread monitor([&] { driver.StartCapture(kKey0000, host); });
        for (int i = 0; i < 500 && host.m_stopEvent.IsSignalled(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(host.m_stopEvent.IsSignalled()) << "the receive loop did not start";

        SendFromPeer({MarkedFrame(0, 60)});
        // The burst is sent only once the question is known to be open; otherwise some of its
        // frames could be handled before the thread is held.
        ASSERT_TRUE(host.m_heldPrompts.m_asked.Wait(10s));
        std::vector<std::vector<BYTE>> frames;
        for (int i = 1; i <= testCase.m_nFrames; ++i)
            frames.push_back(MarkedFrame(i, 60));
        SendFromPeer(frames);
        // Let the kernel take them all before the answer.
        std::this_thread::sleep_for(200ms);
        host.m_heldPrompts.m_answered.Set();

        auto Analysed = [&] {
            std::lock_guard lock(marksMutex);
            return marks.size();
        };
        size_t nAnalysed = 0;
        for (int i = 0; i < 200 && (nAnalysed = Analysed()) < frames.size() + 1; ++i) {
            std::this_thread::sleep_for(50ms);
            // In the small buffer the full count is never reached, so the loop also ends when 50
            // ms bring no new frame. The first eleven rounds are exempt, to give the analysis time
            // to resume after the answer.
            if (i > 10 && Analysed() == nAnalysed)
                break; // nothing more is coming
        }
        host.m_stopEvent.Set();
        // After the join no other thread touches the marks or the counts, so they are read below
        // without the lock.
        monitor.join();

        ASSERT_TRUE(counts);
        // In the order they came, whatever was lost.
        EXPECT_TRUE(std::is_sorted(marks.begin(), marks.end()));
        // Sorted and without equal neighbours means strictly rising: gaps are allowed, repeats and
        // swaps are not.
        EXPECT_EQ(std::adjacent_find(marks.begin(), marks.end()), marks.end());
        if (testCase.m_nBufferBytes == kDefaultCaptureBufferBytes) {
            // Frame 0 and the burst together make 3001 marks, 0 to 3000, with none missing.
            std::vector<int> expected(frames.size() + 1);
            std::iota(expected.begin(), expected.end(), 0);
            EXPECT_EQ(marks, expected);
            EXPECT_EQ(counts->m_nNoRoom, 0u);
        } else {
            // Lost only while the buffer was full, and every lost frame counted.
            EXPECT_LT(marks.size(), frames.size() + 1);
            // More than the receive blocks could hold by themselves, so some frames must have
            // waited in the capture buffer.
            EXPECT_GT(marks.size(), static_cast<size_t>(kReceiveBlockCount));
            // At least and not exactly, since frames the test did not send may have been dropped
            // and counted as well.
            EXPECT_GE(marks.size() + counts->m_nNoRoom, frames.size() + 1);
        }
        EXPECT_EQ(counts->m_nInterfaceDropped, 0u);
    }
}

TEST_F(LiveCaptureTest, AnUnknownInterfaceFailsTheBind) {
    for (const char* pszInterface : {"nvf1none", ""}) {
        DWORD dwBindError = 0;
        auto pDevice = OpenBound(pszInterface, dwBindError);
        ASSERT_TRUE(pDevice);
        // The bind hands back the plain errno here, not a Win32 number as in the open failures.
        EXPECT_EQ(dwBindError, static_cast<DWORD>(ENODEV)) << pszInterface;
        // Not bound: no name to give.
        char szName[kAdapterNameBufferLength] = {};
        DWORD dwBytes = 0;
        EXPECT_NE(Control(*pDevice, IOCTL_ENUM_ADAPTERS, szName, sizeof(szName), dwBytes), 0u);
    }
}

} // namespace
} // namespace nivlor
