#include "capture/capture_driver.h"

#include "analysis/attack_report.h"

#include "analysis/decode.h"
#include "analysis/dispatch.h"
#include "capture/arming_order.h"
#include "settings/product_info.h"
#include "settings/profile_cache.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nivlor {

std::atomic<std::int32_t> g_nBuffersFree{0};

namespace {

constexpr std::chrono::microseconds kReceiveSpin{50};

// Whether the block's read has ended: its event, or with a device that
// signals batches, its status, which the device publishes before the signal.
bool HasEnded(const ReceiveBlock& block, bool bBatches) {
    if (bBatches)
        return block.m_Overlapped.m_dwStatus.load(std::memory_order_acquire) != ERROR_IO_PENDING;
    return block.m_Event.IsSignalled();
}

std::string Format(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pszFormat, ...) {
    char szText[512];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(szText, sizeof(szText), pszFormat, args);
    va_end(args);
    return szText;
}

// "\nNivlor would not work properly.\nContact Orbanex Ltd: <address>"
std::string MessageTail() {
    return std::string("\nNivlor would not work properly.\nContact Orbanex Ltd: ") +
           GetSupportEmailAddress();
}

// Frames at line rate come microseconds apart: looking at the oldest read
// for a while before sleeping spares the wake-up, whose delay on a busy
// machine would leave the capture buffer to fill. True when it ended.
bool AwaitsBriefly(const ReceiveBlock& oldest, bool bBatches) {
    const auto deadline = std::chrono::steady_clock::now() + kReceiveSpin;
    do {
        for (int i = 0; i < 64; ++i) {
            if (HasEnded(oldest, bBatches))
                return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace

CaptureDriverSystem CaptureDriverSystem::Default(
    std::function<std::unique_ptr<ICaptureDevice>(CaptureOpenError&)> fnOpenDevice) {
    CaptureDriverSystem system;
    system.m_fnOpenDevice = std::move(fnOpenDevice);
    system.m_fnCreateEvent = [](CEvent& event) {
        event.Reset();
        return true;
    };
    system.m_fnAllocateBlock = [] {
        return std::unique_ptr<ReceiveBlock>(new (std::nothrow) ReceiveBlock);
    };
    system.m_fnWaitForEvents = WaitForMultipleEvents;
    system.m_fnDispatchFrame = DispatchFrame;
    system.m_fnExitProcess = [](int nStatus) { std::exit(nStatus); };
    return system;
}

CCaptureDriver::CCaptureDriver(
    std::function<std::unique_ptr<ICaptureDevice>(CaptureOpenError&)> fnOpenDevice)
    : m_system(CaptureDriverSystem::Default(std::move(fnOpenDevice))) {}

CCaptureDriver::CCaptureDriver(CaptureDriverSystem system) : m_system(std::move(system)) {
    CaptureDriverSystem defaults = CaptureDriverSystem::Default(nullptr);
    if (!m_system.m_fnCreateEvent)
        m_system.m_fnCreateEvent = defaults.m_fnCreateEvent;
    if (!m_system.m_fnAllocateBlock)
        m_system.m_fnAllocateBlock = defaults.m_fnAllocateBlock;
    if (!m_system.m_fnWaitForEvents)
        m_system.m_fnWaitForEvents = defaults.m_fnWaitForEvents;
    if (!m_system.m_fnDispatchFrame)
        m_system.m_fnDispatchFrame = defaults.m_fnDispatchFrame;
    if (!m_system.m_fnExitProcess)
        m_system.m_fnExitProcess = defaults.m_fnExitProcess;
}

CCaptureDriver::~CCaptureDriver() {
    CloseDevice();
}

void CCaptureDriver::CloseDevice() {
    if (m_pDevice) {
        m_pDevice->Close();
        m_pDevice.reset();
    }
}

void CCaptureDriver::ShowError(const std::string& strText) {
    if (m_pMainWindow)
        m_pMainWindow->GetPrompts().MessageBox(strText, "Error", MessageButtons::Ok,
                                               MessageIcon::Stop, true);
}

void CCaptureDriver::AppendLine(const std::string& strLine) {
    if (m_pMainWindow)
        m_pMainWindow->GetLogWindow().AppendLine(strLine);
}

int CCaptureDriver::StartCapture(const AdapterBindKey& adapterKey, IMainWindowHost& mainWindow) {
    m_pMainWindow = &mainWindow;
    if (!OpenCaptureDevice())
        return -1;
    if (!bind(adapterKey))
        return -1;
    if (!GetAdapterName()) {
        CloseDevice();
        return -1;
    }
    if (!Query802_395(OID_802_3_CURRENT_ADDRESS, 6, "Current network address")) {
        CloseDevice();
        return -1;
    }
    if (!SetOid95(OID_GEN_CURRENT_PACKET_FILTER, 4, NDIS_PACKET_TYPE_PROMISCUOUS)) {
        AppendLine("Failed to SetOid95(...) with NDIS_PACKET_TYPE_PROMISCUOUS");
        CloseDevice();
        return -1;
    }
    BeginReceiving(mainWindow);
    return 0;
}

bool CCaptureDriver::OpenCaptureDevice() {
    CloseDevice();
    CaptureOpenError error;
    if (m_system.m_fnOpenDevice)
        m_pDevice = m_system.m_fnOpenDevice(error);
    if (m_pDevice)
        return true;

    // No opener, or one that gave no cause, is a missing driver.
    if (error.m_nFailure == CaptureFailure::None) {
        error.m_nFailure = CaptureFailure::DeviceMissing;
        error.m_dwSystemError = ERROR_FILE_NOT_FOUND;
    }
    std::string strText;
    if (error.m_dwSystemError == ERROR_NOT_SUPPORTED) {
        strText = "Unable to open VxD, device does not support DeviceIOCTL";
    } else {
        strText = Format("%s %lx%s", "Unable to open VxD, Error code:",
                         static_cast<unsigned long>(error.m_dwSystemError), MessageTail().c_str());
    }
    // The device's advice says what to do, after the fixed text.
    if (!error.m_strAdvice.empty())
        strText += "\n" + error.m_strAdvice;
    ShowError(strText);
    return false;
}

bool CCaptureDriver::bind(const AdapterBindKey& adapterKey) {
    DWORD dwError = ERROR_INVALID_FUNCTION;
    bool bBound = false;
    CEvent event;
    if (!m_pDevice) {
        dwError = ERROR_INVALID_FUNCTION;
    } else if (!m_system.m_fnCreateEvent(event)) {
        dwError = ERROR_NOT_ENOUGH_MEMORY;
    } else {
        CaptureOverlapped overlapped;
        overlapped.m_pEvent = &event;
        AdapterBindKey abKey = adapterKey;
        DWORD dwBytes = 0;
        dwError = m_pDevice->DeviceIoControl(IOCTL_PROTOCOL_BIND, abKey.data(),
                                             kAdapterBindKeyLength, dwBytes, overlapped);
        if (dwError == ERROR_IO_PENDING)
            bBound = GetOverlappedResult(overlapped, dwBytes, true, dwError);
        else
            bBound = dwError == ERROR_SUCCESS;
    }
    if (bBound)
        return true;
    // The device's reason, when it gives one, follows the fixed text.
    std::string strReason = m_pDevice ? m_pDevice->GetFailureReason() : std::string();
    ShowError(Format("Error binding adapter # %i.", static_cast<int>(dwError)) + MessageTail() +
              (strReason.empty() ? "" : "\n" + strReason));
    CloseDevice();
    return false;
}

bool CCaptureDriver::GetAdapterName() {
    char szName[kAdapterNameBufferLength] = {};
    int nBytes = QueryPacket95(IOCTL_ENUM_ADAPTERS, szName, sizeof(szName));
    szName[sizeof(szName) - 1] = '\0';
    if (szName[0] == '\0') {
        AppendLine("Nivlor does not work with this adapter");
        AppendLine(std::string("Please report this error to ") + GetSupportEmailAddress());
        AppendLine("Network monitoring disabled");
        return false;
    }
    // A failed request has been reported already; a name it left behind is not trusted.
    if (nBytes < 0)
        return false;
    if (nBytes == 0) {
        ShowError("Can not get the adapter name." + MessageTail());
        return false;
    }
    AppendLine(Format("Adapter name: %s", szName));
    return true;
}

bool CCaptureDriver::Query802_395(DWORD dwOid, DWORD dwLength, const std::string& strLabel) {
    OidRequest request;
    // The value and the two spare bytes must fit the request record.
    if (dwLength < 6 || dwLength + 2 > sizeof(request.m_abData))
        return false;
    std::memset(&request, 0, dwLength + 10);
    request.m_dwOid = dwOid;
    request.m_dwLength = dwLength;
    DWORD dwCode =
        dwOid >= OID_802_3_PERMANENT_ADDRESS ? IOCTL_PROTOCOL_QUERY_OID : IOCTL_PROTOCOL_STATISTICS;
    int nBytes = QueryPacket95(dwCode, &request, dwLength + 9);
    if (nBytes <= 0) {
        AppendLine("localbuffer is NULL in Query802_395(...)");
        AppendLine("Network monitoring disabled");
        return false;
    }
    std::array<std::uint8_t, 6> mac;
    std::copy_n(request.m_abData, mac.size(), mac.begin());
    SetHostMacAddress(mac);
    AppendLine(strLabel + Format(": %02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3],
                                 mac[4], mac[5]));
    AppendLine("");
    return true;
}

bool CCaptureDriver::SetOid95(DWORD dwOid, DWORD dwLength, BYTE byValue) {
    OidRequest request;
    if (dwLength + 2 > sizeof(request.m_abData))
        return false;
    std::memset(&request, 0, dwLength + 10);
    request.m_dwOid = dwOid;
    request.m_dwLength = dwLength;
    request.m_abData[0] = byValue;
    return QueryPacket95(IOCTL_PROTOCOL_SET_OID, &request, dwLength + 9) >= 0;
}

int CCaptureDriver::QueryPacket95(DWORD dwCode, void* pBuffer, DWORD dwSize) {
    CEvent event;
    if (!m_system.m_fnCreateEvent(event)) {
        ShowError("CreateEvent failed in QueryPacket(...)" + MessageTail());
        CloseDevice();
        return -1;
    }
    CaptureOverlapped overlapped;
    overlapped.m_pEvent = &event;
    DWORD dwBytes = 0;
    DWORD dwError = m_pDevice
                        ? m_pDevice->DeviceIoControl(dwCode, pBuffer, dwSize, dwBytes, overlapped)
                        : ERROR_INVALID_FUNCTION;
    if (dwError == ERROR_SUCCESS)
        return static_cast<int>(dwBytes);
    if (dwError == ERROR_IO_PENDING) {
        if (GetOverlappedResult(overlapped, dwBytes, true, dwError))
            return static_cast<int>(dwBytes);
        ShowError(Format("Error calling DeviceIoControl(...) in QueryPacket95 #%i.",
                         static_cast<int>(dwError)) +
                  MessageTail());
        return -1;
    }
    ShowError(
        Format("VxD does not support the requested API. Error # %i", static_cast<int>(dwError)) +
        MessageTail());
    return -1;
}

bool CCaptureDriver::ReceiveSingleBlock(ReceiveBlock& block) {
    ReceiveBlock* pBlock = &block;
    return ReceiveBlocks({&pBlock, 1});
}

bool CCaptureDriver::ReceiveBlocks(std::span<ReceiveBlock* const> apBlocks) {
    std::array<CaptureRead, kReceiveBlockCount> reads;
    std::size_t nReads = 0;
    for (ReceiveBlock* pBlock : apBlocks) {
        if (!m_system.m_fnCreateEvent(pBlock->m_Event))
            return false;
        pBlock->m_Overlapped.Clear();
        // With batches the device tells m_batchEvent once for many blocks.
        pBlock->m_Overlapped.m_pEvent = m_bBatches ? nullptr : &pBlock->m_Event;
        pBlock->m_dwBytesReceived = 0;
        reads[nReads++] = {pBlock->m_abData, pBlock->m_dwBufferLength, &pBlock->m_Overlapped};
    }
    // Completion is always taken from the events and the overlapped records.
    if (m_pDevice)
        m_pDevice->ArmReads({reads.data(), nReads});
    for (ReceiveBlock* pBlock : apBlocks)
        pBlock->m_bPending = 1;
    return true;
}

int CCaptureDriver::FailReceiving(const std::string& strText) {
    // The reports of the frames before the failure come first, and none is lost to the exit.
    FlushAttackReports();
    ShowError(strText);
    CloseDevice();
    if (m_pMainWindow)
        m_pMainWindow->GetStopEvent().Set();
    m_system.m_fnExitProcess(1);
    return -1;
}

int CCaptureDriver::BeginReceiving(IMainWindowHost& mainWindow) {
    m_pMainWindow = &mainWindow;
    g_nBuffersFree = kReceiveBlockCount;
    AppendLine("Starting network monitoring");
    m_batchEvent.Reset();
    m_bBatches = m_pDevice && m_pDevice->SignalBatchesWith(m_batchEvent);

    // Blocks are freed when this returns; the device is closed before, so it
    // no longer writes into them.
    std::array<std::unique_ptr<ReceiveBlock>, kReceiveBlockCount> apBlocks;
    for (int i = 0; i < kReceiveBlockCount; ++i) {
        apBlocks[i] = m_system.m_fnAllocateBlock();
        if (!apBlocks[i])
            return FailReceiving("Eror alocationg memory for buffer" + MessageTail());
        apBlocks[i]->m_dwBufferLength = kReceiveBufferLength;
        apBlocks[i]->m_bPending = 0;
        if (!ReceiveSingleBlock(*apBlocks[i]))
            return FailReceiving("CreateEvent failed in ReceiveSingleBlock(...)!" + MessageTail());
    }
    AppendLine(
        Format("Allocated %i bytes for buffer", kReceiveBlockCount * kReceiveBlockRecordSize));
    AppendLine("");

    CEvent& stopEvent = mainWindow.GetStopEvent();
    stopEvent.Reset();

    CArmingOrder<kReceiveBlockCount> order;
    // Blocks whose read has ended (its event seen set) and, of those, the ones
    // that carried a frame: both stay so until the block is armed again.
    std::array<bool, kReceiveBlockCount> abEnded{};
    std::array<bool, kReceiveBlockCount> abReceived{};
    std::array<ReceiveBlock*, kReceiveBlockCount> apBatch{};
    std::array<CEvent*, MAXIMUM_WAIT_OBJECTS> apWaitList{};
    for (;;) {
        // Newest first: reads end in arming order, so once a read is seen
        // ended every older one is seen ended too, and none is passed over
        // for a newer one that ended just after it.
        int nReceived = 0;
        for (int n = 0, i = order.Last(); n < kReceiveBlockCount; ++n, i = order.Previous(i)) {
            ReceiveBlock& block = *apBlocks[i];
            if (!abEnded[i] && HasEnded(block, m_bBatches)) {
                abEnded[i] = true;
                DWORD dwBytes = 0;
                DWORD dwError = 0;
                abReceived[i] = GetOverlappedResult(block.m_Overlapped, dwBytes, false, dwError);
                block.m_dwBytesReceived = std::min<DWORD>(dwBytes, kReceiveBufferLength);
            }
            nReceived += abReceived[i];
        }
        g_nBuffersFree = kReceiveBlockCount - nReceived;

        // A device that can no longer deliver fails the wait for its frames.
        if (m_pDevice && m_pDevice->HasFailed())
            return FailReceiving("Wait failed in BeginReceiving(...)." + MessageTail() + ".\n" +
                                 m_pDevice->GetFailureReason());
        if (stopEvent.IsSignalled() || (m_pDevice && m_pDevice->HasEndedReceiving())) {
            CloseDevice();
            for (auto& pBlock : apBlocks)
                pBlock.reset();
            stopEvent.Reset();
            return 0;
        }

        // The earliest armed read that has ended; none: wait for one.
        int nFirst = order.First();
        int nSkipped = 0;
        while (nSkipped < kReceiveBlockCount && !abEnded[nFirst]) {
            nFirst = order.Next(nFirst);
            ++nSkipped;
        }
        if (nSkipped == kReceiveBlockCount && AwaitsBriefly(*apBlocks[order.First()], m_bBatches))
            continue;
        if (nSkipped == kReceiveBlockCount && m_bBatches) {
            // One event stands for every read. Reset before the last look, so
            // a batch that ends after that look sets it again for the wait.
            m_batchEvent.Reset();
            if (HasEnded(*apBlocks[order.First()], true))
                continue;
            std::array<CEvent*, 2> apEvents{&m_batchEvent, &stopEvent};
            const std::uint32_t dwWait =
                m_system.m_fnWaitForEvents(apEvents.data(), 2, kReceiveWaitTimeout);
            if (dwWait != WAIT_TIMEOUT && dwWait >= WAIT_OBJECT_0 + 2)
                return FailReceiving("Wait failed in BeginReceiving(...)." + MessageTail() + ".");
            continue;
        }
        if (nSkipped == kReceiveBlockCount) {
            // Every read is pending. Reads end in the order they were armed, so
            // the newest is left out to make room for the stop event, which
            // wakes the wait at once; the time-out would notice it all the same.
            std::uint32_t nWaitCount = 0;
            for (int i = order.First(); nWaitCount + 1 < MAXIMUM_WAIT_OBJECTS; i = order.Next(i))
                apWaitList[nWaitCount++] = &apBlocks[i]->m_Event;
            apWaitList[nWaitCount++] = &stopEvent;
            const std::uint32_t dwWait =
                m_system.m_fnWaitForEvents(apWaitList.data(), nWaitCount, kReceiveWaitTimeout);
            if (dwWait != WAIT_TIMEOUT && dwWait >= WAIT_OBJECT_0 + nWaitCount)
                return FailReceiving("Wait failed in BeginReceiving(...)." + MessageTail() + ".");
            continue;
        }

        // Every ended read from there on, handled in arming order and armed
        // again together; a stop asked for meanwhile ends the run early. The
        // reports they make look at the registry's change stamp once.
        CProfileCacheHold profileHold;
        int nBatch = 0;
        int nLast = nFirst;
        for (int i = nFirst; nBatch + nSkipped < kReceiveBlockCount && abEnded[i];
             i = order.Next(i)) {
            ReceiveBlock& block = *apBlocks[i];
            // A read that ended in failure carries no frame; it is only re-armed.
            if (abReceived[i])
                m_system.m_fnDispatchFrame(block.m_abData,
                                           static_cast<int>(block.m_dwBytesReceived), mainWindow);
            block.m_dwBufferLength = kReceiveBufferLength;
            block.m_bPending = 0;
            abEnded[i] = false;
            abReceived[i] = false;
            apBatch[nBatch++] = &block;
            nLast = i;
            if (stopEvent.IsSignalled())
                break;
        }
        if (!ReceiveBlocks({apBatch.data(), static_cast<std::size_t>(nBatch)}))
            return FailReceiving("CreateEvent failed in ReceiveSingleBlock(...)!" + MessageTail());
        order.MoveToEnd(nFirst, nLast);
    }
}

} // namespace nivlor
