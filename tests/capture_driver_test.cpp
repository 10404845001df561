/*
 * Drives CCaptureDriver from start to stop without a network adapter. A scripted device answers
 * the driver's control requests and lets a test complete its pending reads, a test host records
 * message boxes and log lines and owns the stop event, and CaptureDriverSystem carries replaceable
 * functions for opening, event creation, block allocation, waiting, dispatch and process exit.
 * Scripts and hooks have to be in place before the driver reaches the step they affect. Two
 * parameterised suites cover failures before and during receiving, and the other tests cover the
 * requests sent, frame order, rearming of reads and stopping.
 */
#include "analysis/decode.h"
#include "analysis/dispatch.h"
#include "capture/capture_driver.h"
#include "settings/product_info.h"
#include "support/scripted_capture_device.h"
#include "support/test_host.h"

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace nivlor {
namespace {

using test::CScriptedCaptureDevice;
using test::CTestHost;
using test::ScriptedReply;

// The terminating zero belongs to the key: the bind request is expected to carry all five bytes.
const AdapterBindKey kKey0000 = {'0', '0', '0', '0', 0};

// The common end of most error boxes. It starts with a line break, so it can be appended straight
// to the message, and it asks for the support address at run time instead of repeating it here.
std::string Tail() {
    return std::string("\nNivlor would not work properly.\nContact Orbanex Ltd: ") +
           GetSupportEmailAddress();
}

// Copies by iterator and so keeps zero bytes inside the string, which a copy through a C string
// would lose.
std::vector<BYTE> Bytes(const std::string& str) {
    return {str.begin(), str.end()};
}

// The length 5 takes the literal's terminating zero into the string. The last field is the byte
// count that the device reports, and the driver goes by it: the same bytes with a count of 0 are
// reported as a failure to get the name.
void ScriptAdapterName(CScriptedCaptureDevice& device) {
    device.Script(IOCTL_ENUM_ADAPTERS, {ERROR_SUCCESS, 0, Bytes(std::string("eth0", 5)), 5});
}

// The replies of a device that works: adapter "eth0", address 00-a0-24-5b-1c-0e.
void ScriptWorkingDevice(CScriptedCaptureDevice& device) {
    ScriptAdapterName(device);
    // Four bytes of identifier, low byte first (0x01010102), four bytes of length (6), then the
    // six address bytes.
    std::vector<BYTE> address = {0x02, 0x01, 0x01, 0x01, 6,    0,    0,
                                 0,    0x00, 0xa0, 0x24, 0x5b, 0x1c, 0x0e};
    // The reported count is 15, the size of the driver's request: 8 bytes of header, 6 of address
    // and 1 more.
    device.Script(IOCTL_PROTOCOL_QUERY_OID, {ERROR_SUCCESS, 0, address, 15});
}

// A frame that the analysers ignore (ARP), marked with nMark.
std::vector<BYTE> MarkedFrame(BYTE nMark, size_t nLength = 60) {
    // nLength must be at least 15, because the mark goes into byte 14, the first after the 14-byte
    // Ethernet header.
    std::vector<BYTE> frame(nLength, 0);
    // Bytes 12 and 13 hold the EtherType, high byte first: 0x0806 is ARP.
    frame[12] = 0x08;
    frame[13] = 0x06;
    frame[14] = nMark;
    return frame;
}

// One way for a start to fail before receiving begins, with the exact boxes and log lines it must
// leave, in order.
struct StartFailureCase {
    const char* m_pszName;
    CaptureOpenError m_openError; // no failure: the open succeeds
    // May be null, in which case the device keeps its default replies.
    std::function<void(CScriptedCaptureDevice&)> m_fnScript;
    int m_nFailingCreateEvent; // the n-th event creation fails (1 the first); 0 none
    std::vector<std::string> m_expectedBoxes;
    std::vector<std::string> m_expectedLines;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of a dump of its bytes.
void PrintTo(const StartFailureCase& row, std::ostream* pStream) {
    *pStream << row.m_pszName;
}

class StartFailureTest : public ::testing::TestWithParam<StartFailureCase> {};

// Whatever step fails, the start must return -1, show and log exactly what the row lists, and
// never get as far as waiting for frames.
TEST_P(StartFailureTest, ReportsAndLeavesTheDeviceClosed) {
    const StartFailureCase& row = GetParam();
    CScriptedCaptureDevice device;
    if (row.m_fnScript)
        row.m_fnScript(device);
    CTestHost host;
    CaptureDriverSystem system;
    system.m_fnOpenDevice = device.Opener(row.m_openError);
    int nCreated = 0;
    system.m_fnCreateEvent = [&](CEvent& event) {
        event.Reset();
        // The count goes up before the comparison, so the first creation is number 1 and a row
        // with 0 never matches.
        return ++nCreated != row.m_nFailingCreateEvent;
    };
    bool bReceived = false;
    // Must not be reached. Returning WAIT_FAILED keeps a driver that gets here by mistake from
    // looping on waits that bring nothing.
    system.m_fnWaitForEvents = [&](CEvent* const*, std::uint32_t, std::chrono::milliseconds) {
        bReceived = true;
        return WAIT_FAILED;
    };
    // Replaced so that a driver taking the fatal path by mistake fails the checks below instead of
    // ending the test program.
    system.m_fnExitProcess = [](int) {};
    CCaptureDriver driver(std::move(system));

    EXPECT_EQ(driver.StartCapture(kKey0000, host), -1);

    std::vector<std::string> boxes;
    for (const test::ShownMessage& shown : host.m_prompts.Shown()) {
        boxes.push_back(shown.m_strText);
        EXPECT_EQ(shown.m_strCaption, "Error");
        EXPECT_EQ(shown.m_nIcon, MessageIcon::Stop);
        EXPECT_EQ(shown.m_nButtons, MessageButtons::Ok);
        EXPECT_TRUE(shown.m_bSystemModal);
    }
    // Whole lists are compared, so an additional box or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(boxes, row.m_expectedBoxes);
    EXPECT_EQ(host.m_log.Lines(), row.m_expectedLines);
    EXPECT_FALSE(driver.IsDeviceOpen());
    EXPECT_TRUE(device.IsClosed());
    EXPECT_FALSE(bReceived);
}

// Builds the cause that the opener hands to the driver. Advice, when given, is expected on a line
// of its own at the end of the box.
CaptureOpenError OpenFails(CaptureFailure nFailure, DWORD dwSystemError,
                           std::string strAdvice = "") {
    CaptureOpenError error;
    error.m_nFailure = nFailure;
    error.m_dwSystemError = dwSystemError;
    error.m_strAdvice = std::move(strAdvice);
    return error;
}

// A request refused at once: the first field is the immediate result.
ScriptedReply Fails(DWORD dwError) {
    return {dwError, 0, {}, std::nullopt};
}
// A request that is accepted as pending and then ends with dwError, so the driver learns of the
// failure only when it collects the result.
ScriptedReply FailsLater(DWORD dwError) {
    return {ERROR_IO_PENDING, dwError, {}, std::nullopt};
}

// Logged when the adapter name request fails or yields an empty name.
const std::vector<std::string> kAdapterLines = {"Nivlor does not work with this adapter",
                                                std::string("Please report this error to ") +
                                                    GetSupportEmailAddress(),
                                                "Network monitoring disabled"};
// The name line comes first because the name request has already succeeded when the address
// request goes wrong.
const std::vector<std::string> kNoAddressLines = {"Adapter name: eth0",
                                                  "localbuffer is NULL in Query802_395(...)",
                                                  "Network monitoring disabled"};

// The rows follow the order of the start: open, bind, adapter name, address, promiscuous mode.
// Open errors are shown in hexadecimal, so 26 becomes 1a (1 * 16 + 10), while bind and request
// errors are shown in decimal: 19 stays 19.
INSTANTIATE_TEST_SUITE_P(
    CaptureDriver, StartFailureTest,
    ::testing::Values(
        StartFailureCase{"NoDriver",
                         OpenFails(CaptureFailure::DeviceMissing, ERROR_FILE_NOT_FOUND),
                         nullptr,
                         0,
                         {"Unable to open VxD, Error code: 2" + Tail()},
                         {}},
        StartFailureCase{"NotSupported",
                         OpenFails(CaptureFailure::NotSupported, ERROR_NOT_SUPPORTED),
                         nullptr,
                         0,
                         {"Unable to open VxD, device does not support DeviceIOCTL"},
                         {}},
        StartFailureCase{"NotSupportedWithAdvice",
                         OpenFails(CaptureFailure::NotSupported, ERROR_NOT_SUPPORTED,
                                   "Cannot start packet capture: no packet sockets"),
                         nullptr,
                         0,
                         {"Unable to open VxD, device does not support DeviceIOCTL\n"
                          "Cannot start packet capture: no packet sockets"},
                         {}},
        StartFailureCase{
            "NoPermission",
            OpenFails(CaptureFailure::NotPermitted, ERROR_ACCESS_DENIED, kCaptureCapabilityAdvice),
            nullptr,
            0,
            {"Unable to open VxD, Error code: 5" + Tail() +
             "\nCapture needs root or the CAP_NET_RAW capability."},
            {}},
        // The driver adds no advice of its own: 1 is ERROR_INVALID_FUNCTION, not EPERM.
        StartFailureCase{"NumberOneWithoutAdvice",
                         OpenFails(CaptureFailure::Other, ERROR_INVALID_FUNCTION),
                         nullptr,
                         0,
                         {"Unable to open VxD, Error code: 1" + Tail()},
                         {}},
        StartFailureCase{"CodeInHexadecimal",
                         OpenFails(CaptureFailure::Other, 26, "Try again."),
                         nullptr,
                         0,
                         {"Unable to open VxD, Error code: 1a" + Tail() + "\nTry again."},
                         {}},
        StartFailureCase{
            "BindFails",
            {},
            [](CScriptedCaptureDevice& d) { d.Script(IOCTL_PROTOCOL_BIND, Fails(19)); },
            0,
            {"Error binding adapter # 19." + Tail()},
            {}},
        StartFailureCase{
            "BindFailsLater",
            {},
            [](CScriptedCaptureDevice& d) { d.Script(IOCTL_PROTOCOL_BIND, FailsLater(31)); },
            0,
            {"Error binding adapter # 31." + Tail()},
            {}},
        StartFailureCase{"EmptyAdapterName",
                         {},
                         [](CScriptedCaptureDevice& d) {
                             // One byte is returned, but it is the terminator. The request itself
                             // worked, so no box appears and the empty name is reported in the log
                             // alone.
                             d.Script(IOCTL_ENUM_ADAPTERS, {ERROR_SUCCESS, 0, {0}, 1});
                         },
                         0,
                         {},
                         kAdapterLines},
        StartFailureCase{
            "AdapterNameOfNoBytes",
            {},
            [](CScriptedCaptureDevice& d) {
                // The buffer holds a good name but the count says that nothing was returned. This
                // gives a box and no log lines, the reverse of the empty name above.
                d.Script(IOCTL_ENUM_ADAPTERS, {ERROR_SUCCESS, 0, Bytes(std::string("eth0", 5)), 0});
            },
            0,
            {"Can not get the adapter name." + Tail()},
            {}},
        StartFailureCase{"AddressQueryFails",
                         {},
                         [](CScriptedCaptureDevice& d) {
                             // The name request must succeed first, or the start would end before
                             // the address is asked for.
                             ScriptAdapterName(d);
                             d.Script(IOCTL_PROTOCOL_QUERY_OID, Fails(50));
                         },
                         0,
                         {"VxD does not support the requested API. Error # 50" + Tail()},
                         kNoAddressLines},
        StartFailureCase{"AddressOfNoBytes",
                         {},
                         [](CScriptedCaptureDevice& d) {
                             ScriptAdapterName(d);
                             // Success without data: the log is the same as for a refused request,
                             // but there is no error number to show and so no box.
                             d.Script(IOCTL_PROTOCOL_QUERY_OID, {ERROR_SUCCESS, 0, {}, 0});
                         },
                         0,
                         {},
                         kNoAddressLines},
        StartFailureCase{"PromiscuousModeFails",
                         {},
                         [](CScriptedCaptureDevice& d) {
                             // Everything up to the address works, so the failure scripted next is
                             // met at the last request of the start.
                             ScriptWorkingDevice(d);
                             d.Script(IOCTL_PROTOCOL_SET_OID, Fails(50));
                         },
                         0,
                         {"VxD does not support the requested API. Error # 50" + Tail()},
                         {"Adapter name: eth0", "Current network address: 00-a0-24-5b-1c-0e", "",
                          "Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS"}},
        // The request routine's own failures, on the adapter name request.
        StartFailureCase{"RequestEventFails",
                         {},
                         nullptr,
                         2, // the first is the bind's
                         {"CreateEvent failed in QueryPacket(...)" + Tail()},
                         kAdapterLines},
        StartFailureCase{
            "RequestRefused",
            {},
            [](CScriptedCaptureDevice& d) { d.Script(IOCTL_ENUM_ADAPTERS, Fails(87)); },
            0,
            {"VxD does not support the requested API. Error # 87" + Tail()},
            kAdapterLines},
        StartFailureCase{
            "RequestFailsLater",
            {},
            [](CScriptedCaptureDevice& d) { d.Script(IOCTL_ENUM_ADAPTERS, FailsLater(31)); },
            0,
            {"Error calling DeviceIoControl(...) in QueryPacket95 #31." + Tail()},
            kAdapterLines}),
    [](const ::testing::TestParamInfo<StartFailureCase>& info) { return info.param.m_pszName; });

// No opener, or one that fails without a cause, is taken for a missing driver.
TEST(CaptureDriverOpenTest, AFailureWithoutACauseIsAMissingDriver) {
    for (bool bOpener : {false, true}) {
        SCOPED_TRACE(bOpener ? "opener without a cause" : "no opener");
        CTestHost host;
        CaptureDriverSystem system;
        // Without this assignment the opener stays unset, which is the first of the two cases.
        if (bOpener)
            system.m_fnOpenDevice = [](CaptureOpenError&) -> std::unique_ptr<ICaptureDevice> {
                // Returns no device and leaves the error argument untouched. The driver then has
                // to supply a code itself, and 2 is ERROR_FILE_NOT_FOUND.
                return nullptr;
            };
        CCaptureDriver driver(std::move(system));

        EXPECT_EQ(driver.StartCapture(kKey0000, host), -1);

        // An assertion that ends the test, since the next check indexes the first box.
        ASSERT_EQ(host.m_prompts.Shown().size(), 1u);
        EXPECT_EQ(host.m_prompts.Shown()[0].m_strText,
                  "Unable to open VxD, Error code: 2" + Tail());
        EXPECT_FALSE(driver.IsDeviceOpen());
    }
}

// A driver on the scripted device whose waits and dispatches the test can watch.
class CaptureDriverTest : public ::testing::Test {
protected:
    // Every test of the fixture starts from a device that answers the whole start successfully; a
    // test can script further replies on top.
    void SetUp() override { ScriptWorkingDevice(m_device); }

    // The real wait, after fnBefore has run; fnBefore returning a value ends the call with it.
    void OnWait(std::function<std::optional<std::uint32_t>(int nCall)> fnBefore) {
        m_fnBeforeWait = std::move(fnBefore);
    }

    // m_fnDispatch is copied here, so a test must set it before this call. m_fnBeforeWait is
    // looked up at each wait through the fixture. The driver's hooks point back to the fixture,
    // which must therefore outlive it.
    std::unique_ptr<CCaptureDriver> MakeDriver() {
        CaptureDriverSystem system;
        system.m_fnOpenDevice = m_device.Opener();
        system.m_fnWaitForEvents = [this](CEvent* const* apEvents, std::uint32_t nCount,
                                          std::chrono::milliseconds timeout) {
            m_timeout = timeout;
            // Calls are numbered from 1, so a hook can act on the first wait with nCall == 1.
            int nCall = ++m_nWaits;
            if (m_fnBeforeWait) {
                if (std::optional<std::uint32_t> dwResult = m_fnBeforeWait(nCall))
                    return *dwResult;
            }
            return WaitForMultipleEvents(apEvents, nCount, timeout);
        };
        // Assigned only when a test supplies a function; otherwise the driver keeps its own
        // dispatch.
        if (m_fnDispatch)
            system.m_fnDispatchFrame = m_fnDispatch;
        // Takes down the state at the moment of exit, since the driver may still change it
        // afterwards: unlike a real exit, this function returns.
        system.m_fnExitProcess = [this](int nStatus) {
            m_nExitStatus = nStatus;
            m_bStopSignalledAtExit = m_host.m_stopEvent.IsSignalled();
            m_bClosedAtExit = m_device.IsClosed();
        };
        return std::make_unique<CCaptureDriver>(std::move(system));
    }

    // Ends the loop at the next wait.
    std::uint32_t Stop() {
        // Set before returning, so that the driver finds the request after this wait. WAIT_TIMEOUT
        // tells it that no read has ended.
        m_host.m_stopEvent.Set();
        return WAIT_TIMEOUT;
    }

    CScriptedCaptureDevice m_device;
    CTestHost m_host;
    std::function<std::optional<std::uint32_t>(int)> m_fnBeforeWait;
    std::function<void(const std::uint8_t*, int, IMainWindowHost&)> m_fnDispatch;
    // Atomic because one test polls it while the capture runs on another thread.
    std::atomic<int> m_nWaits{0};
    std::chrono::milliseconds m_timeout{0};
    // Stays -1 if the exit function is never called, which no expected status equals.
    int m_nExitStatus = -1;
    bool m_bStopSignalledAtExit = false;
    bool m_bClosedAtExit = false;
};

TEST_F(CaptureDriverTest, StartsWithTheRequestsOfRecordAndStopsWhenAsked) {
    OnWait([this](int) { return std::optional<std::uint32_t>(Stop()); });
    auto pDriver = MakeDriver();

    EXPECT_EQ(pDriver->StartCapture(kKey0000, m_host), 0);

    EXPECT_EQ(m_host.m_log.Lines(),
              (std::vector<std::string>{
                  "Adapter name: eth0", "Current network address: 00-a0-24-5b-1c-0e", "",
                  "Starting network monitoring", "Allocated 99072 bytes for buffer", ""}));
    EXPECT_TRUE(m_host.m_prompts.Shown().empty());
    // The last six bytes of the scripted address reply, published by the start.
    EXPECT_EQ(GetHostMacAddress(),
              (std::array<std::uint8_t, 6>{0x00, 0xa0, 0x24, 0x5b, 0x1c, 0x0e}));

    // Control requests only; reads are counted separately below. The order matters: bind, name,
    // address, then packet filter.
    std::vector<test::ScriptedRequest> requests = m_device.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].m_dwCode, IOCTL_PROTOCOL_BIND);
    EXPECT_EQ(requests[0].m_abInput, (std::vector<BYTE>{'0', '0', '0', '0', 0}));
    EXPECT_EQ(requests[1].m_dwCode, IOCTL_ENUM_ADAPTERS);
    EXPECT_EQ(requests[1].m_abInput, std::vector<BYTE>(32, 0));
    EXPECT_EQ(requests[2].m_dwCode, IOCTL_PROTOCOL_QUERY_OID);
    // Identifier and length as in the reply, followed by 7 zero bytes: room for the 6 address
    // bytes and 1 more, 15 in all.
    EXPECT_EQ(requests[2].m_abInput,
              (std::vector<BYTE>{0x02, 0x01, 0x01, 0x01, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(requests[3].m_dwCode, IOCTL_PROTOCOL_SET_OID);
    // Identifier 0x0001010e, length 4, the value 0x20 for promiscuous mode with its low byte
    // first, and one zero byte: 13 in all.
    EXPECT_EQ(requests[3].m_abInput,
              (std::vector<BYTE>{0x0e, 0x01, 0x01, 0x00, 4, 0, 0, 0, 0x20, 0, 0, 0, 0}));

    // One read for each block. None completed, so none was armed a second time.
    EXPECT_EQ(m_device.ReadsIssued(), kReceiveBlockCount);
    EXPECT_EQ(m_timeout, std::chrono::milliseconds(100));
    EXPECT_TRUE(m_device.IsClosed());
    EXPECT_FALSE(pDriver->IsDeviceOpen());
    // Reset again once the device is closed and the blocks are freed.
    EXPECT_FALSE(m_host.m_stopEvent.IsSignalled());
    EXPECT_EQ(g_nBuffersFree, kReceiveBlockCount);
}

// Query802_395 chooses the control code by the identifier: this general one must go out as
// IOCTL_PROTOCOL_STATISTICS, whereas the address query of a start uses IOCTL_PROTOCOL_QUERY_OID.
TEST_F(CaptureDriverTest, GeneralOidsGoToTheGeneralQuery) {
    auto pDriver = MakeDriver();
    // StartCapture normally receives the host. Here the query is called directly, so the host that
    // takes its log lines has to be set first.
    pDriver->SetMainWindow(m_host);
    ASSERT_TRUE(pDriver->OpenCaptureDevice());
    // Eight header bytes precede the value 1 to 6, which the driver must strip before it prints
    // the value in hexadecimal.
    m_device.Script(IOCTL_PROTOCOL_STATISTICS,
                    {ERROR_SUCCESS, 0, {0x0e, 0x01, 0x01, 0x00, 6, 0, 0, 0, 1, 2, 3, 4, 5, 6}, 15});

    EXPECT_TRUE(pDriver->Query802_395(OID_GEN_CURRENT_PACKET_FILTER, 6, "Filter"));

    ASSERT_EQ(m_device.Requests().size(), 1u);
    EXPECT_EQ(m_device.Requests()[0].m_dwCode, IOCTL_PROTOCOL_STATISTICS);
    EXPECT_EQ(m_host.m_log.Lines(), (std::vector<std::string>{"Filter: 01-02-03-04-05-06", ""}));
}

// Completion order and arming order differ on purpose here; the driver must follow the arming
// order.
TEST_F(CaptureDriverTest, FramesCompletedMeanwhileAreHandledInArmingOrder) {
    std::vector<int> marks;
    std::vector<int> lengths;
    std::vector<int> buffersFree;
    m_fnDispatch = [&](const std::uint8_t* pFrame, int nLength, IMainWindowHost&) {
        marks.push_back(pFrame[14]);
        lengths.push_back(nLength);
        buffersFree.push_back(g_nBuffersFree);
        // The index counts the reads still pending, oldest first. Read 1 brought mark 1, so index
        // 4 is read 6 (mark 4), index 0 is then read 2 (mark 2), and index 1, with 3 and 4 the
        // oldest left, is read 4 (mark 3). By arming order that gives 2, 3, 4.
        if (pFrame[14] == 1) {
            // While the first frame is analysed, three reads complete, the
            // last armed of them first.
            ASSERT_TRUE(m_device.CompleteRead(4, MarkedFrame(4, 1600)));
            ASSERT_TRUE(m_device.CompleteRead(0, MarkedFrame(2)));
            ASSERT_TRUE(m_device.CompleteRead(1, MarkedFrame(3, 1514)));
        }
    };
    OnWait([&](int nCall) -> std::optional<std::uint32_t> {
        if (nCall == 1) {
            // EXPECT_TRUE, because ASSERT_TRUE works only in functions that return nothing and
            // this hook returns a value.
            EXPECT_TRUE(m_device.CompleteRead(0, MarkedFrame(1)));
        }
        // Goes by frames seen, not by waits, so the test does not depend on how many waits the
        // driver needs for them.
        if (marks.size() == 4)
            return Stop();
        return std::nullopt;
    });
    auto pDriver = MakeDriver();

    EXPECT_EQ(pDriver->StartCapture(kKey0000, m_host), 0);

    EXPECT_EQ(marks, (std::vector<int>{1, 2, 3, 4}));
    // The frame of 1600 bytes is handed on cut to 1514, the largest Ethernet frame without its
    // checksum; one of exactly 1514 passes whole.
    EXPECT_EQ(lengths, (std::vector<int>{60, 60, 1514, 1514}));
    // As each frame is analysed: the three that came meanwhile wait in their blocks.
    EXPECT_EQ(buffersFree, (std::vector<int>{63, 61, 62, 63}));
    // The first arming of all blocks, plus one more read for each of the four frames handled.
    EXPECT_EQ(m_device.ReadsIssued(), kReceiveBlockCount + 4);
}

// Reads found ended together are one batch: each frame is analysed, in
// arming order, before any of their blocks is armed again, and then all of
// them are armed in one request; a stop asked for during the batch ends it
// after the frame at hand.
TEST_F(CaptureDriverTest, FramesAtHandAreAnalysedInOrderAndArmedAgainTogether) {
    for (bool bStopDuringTheBatch : {false, true}) {
        SCOPED_TRACE(bStopDuringTheBatch ? "stop during the batch" : "whole batch");
        // Each pass has its own device and host instead of the fixture's, so read counts and the
        // stop event start afresh.
        test::CScriptedCaptureDevice device;
        ScriptWorkingDevice(device);
        CTestHost host;
        std::vector<int> marks;
        std::vector<int> readsIssuedAtDispatch;
        CaptureDriverSystem system;
        system.m_fnOpenDevice = device.Opener();
        system.m_fnDispatchFrame = [&](const std::uint8_t* pFrame, int, IMainWindowHost&) {
            marks.push_back(pFrame[14]);
            readsIssuedAtDispatch.push_back(device.ReadsIssued());
            // Asks for the stop from inside the dispatch of frame 2, while frames 3 to 5 are
            // already complete.
            if (bStopDuringTheBatch && pFrame[14] == 2)
                host.m_stopEvent.Set();
        };
        int nWaits = 0;
        system.m_fnWaitForEvents = [&](CEvent* const* apEvents, std::uint32_t nCount,
                                       std::chrono::milliseconds timeout) {
            if (++nWaits == 1) {
                // Completing index 0 five times ends the five oldest reads in turn, so the marks 1
                // to 5 follow the arming order.
                for (BYTE nMark = 1; nMark <= 5; ++nMark)
                    EXPECT_TRUE(device.CompleteRead(0, MarkedFrame(nMark)));
            } else if (marks.size() == 5) {
                host.m_stopEvent.Set();
            }
            return WaitForMultipleEvents(apEvents, nCount, timeout);
        };
        CCaptureDriver driver(std::move(system));

        EXPECT_EQ(driver.StartCapture(kKey0000, host), 0);

        const std::vector<int> expected =
            bStopDuringTheBatch ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 3, 4, 5};
        EXPECT_EQ(marks, expected);
        // The count of issued reads is still that of the first arming at each dispatch, which
        // shows that no block was armed between two frames.
        EXPECT_EQ(readsIssuedAtDispatch, std::vector<int>(expected.size(), kReceiveBlockCount));
        const std::vector<size_t> batches = device.ReadBatches();
        // The first arming issues one request per block; the whole batch adds a single further
        // one.
        ASSERT_EQ(batches.size(), static_cast<size_t>(kReceiveBlockCount) + 1);
        // Five reads for the whole batch. After a stop it is two: the blocks of the frames already
        // analysed are still armed again.
        EXPECT_EQ(batches.back(), expected.size());
        EXPECT_TRUE(device.IsClosed());
    }
}

// No dispatch hook is set, so the frames take the driver's own route. Even frames that the
// analysers ignore must be counted.
TEST_F(CaptureDriverTest, FramesReachDispatchFrame) {
    OnWait([&](int nCall) -> std::optional<std::uint32_t> {
        if (nCall == 1) {
            for (BYTE nMark = 1; nMark <= 3; ++nMark)
                EXPECT_TRUE(m_device.CompleteRead(0, MarkedFrame(nMark)));
        }
        // Three frames need at most three waits, even if handled one at a time, so all are done by
        // the fifth.
        if (nCall == 5)
            return Stop();
        return std::nullopt;
    });
    auto pDriver = MakeDriver();
    // The counter is global and other tests in the program raise it too, hence the comparison of a
    // difference.
    const std::uint32_t nBefore = g_nTotalPacketsProcessed;

    EXPECT_EQ(pDriver->StartCapture(kKey0000, m_host), 0);

    EXPECT_EQ(g_nTotalPacketsProcessed - nBefore, 3u);
}

// One failure that cannot be reported by a return value and must end the process, with the box
// shown before.
struct FatalCase {
    const char* m_pszName;
    int m_nFailingAllocation;  // 1 the first block; 0 none
    int m_nFailingCreateEvent; // counted from the bind's event; 0 none
    bool m_bWaitFails;
    std::string m_strExpectedBox;
};

void PrintTo(const FatalCase& row, std::ostream* pStream) {
    *pStream << row.m_pszName;
}

class FatalReceiveFailureTest : public CaptureDriverTest,
                                public ::testing::WithParamInterface<FatalCase> {};

// A thread may be waiting for the stop event, so it must be signalled, and the device closed, by
// the time the exit function runs.
TEST_P(FatalReceiveFailureTest, EndsTheProcessAfterReleasingTheStopWaiter) {
    const FatalCase& row = GetParam();
    int nAllocated = 0;
    int nCreated = 0;
    CaptureDriverSystem system;
    system.m_fnOpenDevice = m_device.Opener();
    system.m_fnAllocateBlock = [&]() -> std::unique_ptr<ReceiveBlock> {
        if (++nAllocated == row.m_nFailingAllocation)
            return nullptr;
        return std::make_unique<ReceiveBlock>();
    };
    system.m_fnCreateEvent = [&](CEvent& event) {
        event.Reset();
        return ++nCreated != row.m_nFailingCreateEvent;
    };
    system.m_fnWaitForEvents = [&](CEvent* const*, std::uint32_t, std::chrono::milliseconds) {
        // In rows where the wait does not fail, Stop() makes sure that a driver which missed its
        // failure still leaves the loop.
        return row.m_bWaitFails ? WAIT_FAILED : Stop();
    };
    system.m_fnExitProcess = [this](int nStatus) {
        m_nExitStatus = nStatus;
        m_bStopSignalledAtExit = m_host.m_stopEvent.IsSignalled();
        m_bClosedAtExit = m_device.IsClosed();
    };
    CCaptureDriver driver(std::move(system));

    // The result is not checked: with a real exit function this call would not return.
    driver.StartCapture(kKey0000, m_host);

    EXPECT_EQ(m_nExitStatus, 1);
    EXPECT_TRUE(m_bStopSignalledAtExit);
    EXPECT_TRUE(m_bClosedAtExit);
    ASSERT_EQ(m_host.m_prompts.Shown().size(), 1u);
    EXPECT_EQ(m_host.m_prompts.Shown()[0].m_strText, row.m_strExpectedBox);
    EXPECT_EQ(m_host.m_prompts.Shown()[0].m_strCaption, "Error");
    EXPECT_TRUE(m_host.m_prompts.Shown()[0].m_bSystemModal);
}

// The start creates one event each for bind, name, address and packet filter. Creation 4 + 21 = 25
// is therefore the one for block 21, when 20 blocks already have theirs.
INSTANTIATE_TEST_SUITE_P(
    CaptureDriver, FatalReceiveFailureTest,
    ::testing::Values(FatalCase{"WaitFails", 0, 0, true,
                                "Wait failed in BeginReceiving(...)." + Tail() + "."},
                      FatalCase{"BlockAllocationFails", 10, 0, false,
                                "Eror alocationg memory for buffer" + Tail()},
                      // Events 1 to 4 are the start requests' own: this is the 21st block's.
                      FatalCase{"BlockEventFails", 0, 4 + 21, false,
                                "CreateEvent failed in ReceiveSingleBlock(...)!" + Tail()}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return info.param.m_pszName; });

// Leaves the exit function at its default, so the process really ends. EXPECT_EXIT runs the block
// in a child process and checks its status here.
TEST_F(CaptureDriverTest, FailingWaitExitsWithStatusOne) {
    EXPECT_EXIT(
        {
            CaptureDriverSystem system;
            system.m_fnOpenDevice = m_device.Opener();
            system.m_fnWaitForEvents = [](CEvent* const*, std::uint32_t,
                                          std::chrono::milliseconds) { return WAIT_FAILED; };
            CCaptureDriver driver(std::move(system));
            driver.StartCapture(kKey0000, m_host);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(CaptureDriverTest, StopWhileIdleIsNoticedByTheTimedWait) {
    auto pDriver = MakeDriver();
    // As the monitor thread leaves it before capture starts.
    m_host.m_stopEvent.Set();
    // The capture runs on a second thread with the real wait and no frames, so a stop can be
    // noticed only after a wait has timed out.
    auto result =
        std::async(std::launch::async, [&] { return pDriver->StartCapture(kKey0000, m_host); });

    // Running once the loop has reset the event and waited at least once.
    bool bRunning = false;
    // Polls for at most 500 * 10 ms, about 5 seconds, so a capture that never gets going fails the
    // test.
    for (int i = 0; i < 500 && !bRunning; ++i) {
        // The counter rises on entry to a wait, so a value of 2 means that the first wait has
        // returned.
        bRunning = !m_host.m_stopEvent.IsSignalled() && m_nWaits >= 2;
        if (!bRunning)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(bRunning);
    m_host.m_stopEvent.Set();

    // Bounded, so that an unnoticed stop shows up as a failed check before get(), which would
    // block without limit.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    // m_timeout is a plain variable written by the capture thread; reading it is sound only now
    // that get() has returned and that thread's work is finished.
    EXPECT_EQ(m_timeout, kReceiveWaitTimeout);
    EXPECT_TRUE(m_device.IsClosed());
    EXPECT_FALSE(m_host.m_stopEvent.IsSignalled());
}

} // namespace
} // namespace nivlor
