// The capture driver interface: opens the capture device, binds it to the
// chosen adapter, reads the adapter's name and address, sets promiscuous
// mode and runs the receive loop that keeps 64 reads outstanding and hands
// every frame to DispatchFrame.
#pragma once

#include "host/main_window_host.h"
#include "platform/net/capture_device.h"
#include "platform/win32/event.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace nivlor {

inline constexpr int kReceiveBlockCount = 64;
inline constexpr int kReceiveBufferLength = 1514;
inline constexpr int kReceiveDataLength = 1516;
// The size of one block as the driver of record counted it, for the
// "Allocated %i bytes for buffer" line.
inline constexpr int kReceiveBlockRecordSize = 1548;
inline constexpr std::chrono::milliseconds kReceiveWaitTimeout{100};

// Blocks whose frame has not arrived yet, 64 minus those waiting to be
// handled. Written by the monitor thread, read by the status bar without a lock.
extern std::atomic<std::int32_t> g_nBuffersFree;

// One outstanding read request.
struct ReceiveBlock {
    CaptureOverlapped m_Overlapped;
    DWORD m_dwBytesReceived = 0;
    BYTE m_abData[kReceiveDataLength] = {};
    DWORD m_dwBufferLength = 0;
    BYTE m_bPending = 0;
    // The event m_Overlapped carries, kept with the block so that re-arming
    // a read allocates nothing.
    CEvent m_Event;
};

// The system calls the driver makes besides the device requests. Each has
// the real call as its default; tests replace one to reach a failure path.
struct CaptureDriverSystem {
    // CreateFile of the device: the device, or nullptr with the error.
    std::function<std::unique_ptr<ICaptureDevice>(CaptureOpenError&)> m_fnOpenDevice;
    // Makes event a fresh manual-reset event, unsignalled; false when none can be had.
    std::function<bool(CEvent&)> m_fnCreateEvent;
    // nullptr when there is no memory.
    std::function<std::unique_ptr<ReceiveBlock>()> m_fnAllocateBlock;
    std::function<std::uint32_t(CEvent* const*, std::uint32_t, std::chrono::milliseconds)>
        m_fnWaitForEvents;
    std::function<void(const std::uint8_t*, int, IMainWindowHost&)> m_fnDispatchFrame;
    // Ends the process; the driver returns -1 if it ever comes back.
    std::function<void(int)> m_fnExitProcess;

    // The real calls, with fnOpenDevice as the device.
    static CaptureDriverSystem
    Default(std::function<std::unique_ptr<ICaptureDevice>(CaptureOpenError&)> fnOpenDevice);
};

class CCaptureDriver {
public:
    // Opens its device through fnOpenDevice; every other call is the real one.
    explicit CCaptureDriver(
        std::function<std::unique_ptr<ICaptureDevice>(CaptureOpenError&)> fnOpenDevice);
    // Members of system left empty take the real call.
    explicit CCaptureDriver(CaptureDriverSystem system);
    ~CCaptureDriver();
    CCaptureDriver(const CCaptureDriver&) = delete;
    CCaptureDriver& operator=(const CCaptureDriver&) = delete;

    // The start sequence and the receive loop: 0 after the loop was asked to
    // stop, -1 when capture could not start (reported, device closed).
    int StartCapture(const AdapterBindKey& adapterKey, IMainWindowHost& mainWindow);

    bool OpenCaptureDevice();
    bool bind(const AdapterBindKey& adapterKey);
    bool GetAdapterName();
    bool Query802_395(DWORD dwOid, DWORD dwLength, const std::string& strLabel);
    bool SetOid95(DWORD dwOid, DWORD dwLength, BYTE byValue);
    // The transferred-bytes count, or -1 after reporting the failure.
    int QueryPacket95(DWORD dwCode, void* pBuffer, DWORD dwSize);
    // False when the block's event could not be created.
    bool ReceiveSingleBlock(ReceiveBlock& block);
    // Arms the blocks in order as ReceiveSingleBlock would, in one request
    // to the device; false, with none armed, when an event could not be created.
    bool ReceiveBlocks(std::span<ReceiveBlock* const> apBlocks);
    // 0 when asked to stop; a failure inside ends the process with status 1.
    int BeginReceiving(IMainWindowHost& mainWindow);

    // Where the messages go; StartCapture sets it.
    void SetMainWindow(IMainWindowHost& mainWindow) { m_pMainWindow = &mainWindow; }
    bool IsDeviceOpen() const { return m_pDevice != nullptr; }
    void CloseDevice();

private:
    void ShowError(const std::string& strText);
    void AppendLine(const std::string& strLine);
    int FailReceiving(const std::string& strText);

    CaptureDriverSystem m_system;
    std::unique_ptr<ICaptureDevice> m_pDevice;
    // Set by a device that signals batches of reads instead of each read.
    CEvent m_batchEvent;
    bool m_bBatches = false;
    IMainWindowHost* m_pMainWindow = nullptr;
};

} // namespace nivlor
