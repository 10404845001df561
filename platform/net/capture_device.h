// The packet-capture device: the six device-control requests of the capture
// driver, each passing one buffer that is both input and output and
// completing at once or later through its overlapped record and event.
// CPcapCaptureDevice serves them over libpcap, live on a network interface
// or from a pcap file.
#pragma once

#include "platform/win32/event.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_types.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace nivlor {

// Request codes.
inline constexpr DWORD IOCTL_PROTOCOL_QUERY_OID = 0x80000000; // 802.3 OIDs, 0x01010101 and above
inline constexpr DWORD IOCTL_PROTOCOL_SET_OID = 0x80000004;
inline constexpr DWORD IOCTL_PROTOCOL_STATISTICS = 0x80000008; // general OIDs, below 0x01010101
inline constexpr DWORD IOCTL_PROTOCOL_READ = 0x80000010;
inline constexpr DWORD IOCTL_ENUM_ADAPTERS = 0x80000018; // the bound adapter's name
inline constexpr DWORD IOCTL_PROTOCOL_BIND = 0x8000001C;

inline constexpr DWORD OID_GEN_CURRENT_PACKET_FILTER = 0x0001010E;
inline constexpr DWORD OID_802_3_PERMANENT_ADDRESS = 0x01010101;
inline constexpr DWORD OID_802_3_CURRENT_ADDRESS = 0x01010102;
inline constexpr DWORD NDIS_PACKET_TYPE_PROMISCUOUS = 0x20;

inline constexpr int kAdapterBindKeyLength = 5;
inline constexpr int kAdapterNameBufferLength = 32;
// Frames are delivered whole up to this length and cut to it beyond.
inline constexpr int kMaxCapturedFrameLength = 1514;
// Live capture: the capture buffer that holds frames while no read is armed.
inline constexpr int kDefaultCaptureBufferBytes = 2 * 1024 * 1024;

// The first five bytes of the "AdapterName" text, zero-padded.
using AdapterBindKey = std::array<std::uint8_t, kAdapterBindKeyLength>;

// Request buffer of the OID requests, little-endian; m_abData holds the
// value bytes and the spare bytes the request routine clears.
struct OidRequest {
    DWORD m_dwOid;
    DWORD m_dwLength;
    BYTE m_abData[8];
};
static_assert(sizeof(OidRequest) == 16);

// Completion record of one request, filled by the device. The event is the
// caller's; the device resets it when the request is issued and sets it when
// the request completes, at once or later.
struct CaptureOverlapped {
    CEvent* m_pEvent = nullptr;
    // ERROR_IO_PENDING while the request runs, then 0 or the failure.
    std::atomic<DWORD> m_dwStatus{0};
    std::atomic<DWORD> m_dwBytesTransferred{0};

    // Clears the completion state; the event stays. Done before the record
    // is handed to the device, whose completion is published by the status
    // (release) and the event, so no stronger order is needed here.
    void Clear() {
        m_dwStatus.store(0, std::memory_order_relaxed);
        m_dwBytesTransferred.store(0, std::memory_order_relaxed);
    }
};

// The completion of a request, as GetOverlappedResult: with bWait false a
// request still running gives ERROR_IO_INCOMPLETE (996) in dwError.
// Returns true when the request succeeded, with its count in dwBytes.
namespace detail {
// Returns once the request has ended.
void WaitForOverlapped(const CaptureOverlapped& overlapped);
} // namespace detail
// Inline: the receive loop asks every outstanding read at each pass.
inline bool GetOverlappedResult(const CaptureOverlapped& overlapped, DWORD& dwBytes, bool bWait,
                                DWORD& dwError) {
    if (bWait)
        detail::WaitForOverlapped(overlapped);
    DWORD dwStatus = overlapped.m_dwStatus.load(std::memory_order_acquire);
    if (dwStatus == ERROR_IO_PENDING) {
        dwError = ERROR_IO_INCOMPLETE;
        return false;
    }
    dwBytes = overlapped.m_dwBytesTransferred.load(std::memory_order_relaxed);
    dwError = dwStatus;
    return dwStatus == ERROR_SUCCESS;
}

// One read request of a batch: its frame area, the size offered and its record.
struct CaptureRead {
    BYTE* m_pBuffer = nullptr;
    DWORD m_dwSize = 0;
    CaptureOverlapped* m_pOverlapped = nullptr;
};

class ICaptureDevice {
public:
    virtual ~ICaptureDevice() = default;

    // Issues one request. pBuffer (dwSize bytes) is read as input and written
    // as output until the request completes; it and the overlapped record
    // must stay valid until then or until Close.
    // Returns ERROR_SUCCESS when the request completed at once (dwBytesReturned
    // and the overlapped record hold the count, the event is set),
    // ERROR_IO_PENDING when it completes later (a read may have completed
    // already when the call returns), or the failure (the event stays
    // unsignalled): a Win32 number, but for a failed bind or address query,
    // whose result is the errno of its failure.
    virtual DWORD DeviceIoControl(DWORD dwCode, void* pBuffer, DWORD dwSize, DWORD& dwBytesReturned,
                                  CaptureOverlapped& overlapped) = 0;

    // Issues IOCTL_PROTOCOL_READ for each read in order, as that many calls
    // would; a device may serve them for the price of one. Results are taken
    // from the records and events only.
    virtual void ArmReads(std::span<const CaptureRead> reads);

    // Asks the device to complete reads whose record carries no event
    // without one, setting batchEvent instead once per batch of such
    // completions (all the frames one look at its buffer gave, or the reads
    // of one ArmReads call). Completion is then seen in the record's status
    // (acquire). False when the device sets each read's event only. Call
    // before arming reads; the event must outlive the device's use of it.
    virtual bool SignalBatchesWith(CEvent& /*batchEvent*/) { return false; }

    // True once the device has no more frames and has been asked to end the
    // receive loop then, as if its stop event had been signalled.
    virtual bool HasEndedReceiving() const { return false; }

    // True once the device has failed while receiving: no frame will come
    // any more, every read ends at once, and GetFailureReason says why.
    virtual bool HasFailed() const { return false; }
    // The one line that says why the last bind or the device itself failed,
    // beyond the request's error number; empty when there is none.
    virtual std::string GetFailureReason() const { return {}; }

    // Ends every pending request with ERROR_OPERATION_ABORTED (its event set)
    // and stops the device; after the call no buffer or record is touched.
    // Further requests fail with ERROR_INVALID_FUNCTION. Safe to call twice.
    virtual void Close() = 0;
};

// Maps a bind key to the name of the network interface it stands for;
// empty when it names none.
using BindKeyResolver = std::function<std::string(const AdapterBindKey&)>;

// The advice of a capture refused for want of privilege.
inline constexpr char kCaptureCapabilityAdvice[] =
    "Capture needs root or the CAP_NET_RAW capability.";
// The advice of a capture helper this user may not run.
inline constexpr char kCaptureGroupAdvice[] =
    "Cannot start packet capture: only members of the group nivlor may capture; "
    "add a user with: adduser USER nivlor";

// Why a device could not be opened.
enum class CaptureFailure {
    None,                 // opened, or no cause given
    DeviceMissing,        // there is no device to open
    NotPermitted,         // the process may not capture
    NotSupported,         // this system or device cannot serve the requests
    OutOfResources,       // no memory or file descriptors to be had
    FileNotFound,         // the capture file, or a folder on its path, does not exist
    FileIsDirectory,      // the capture file's path names a folder
    FileUnreadable,       // the capture file exists but may not or cannot be read
    NotAnEthernetCapture, // the file is no pcap file, or its frames are not Ethernet II
    Other,                // any other failure of the system
};

// An open failure said three ways: the kind, for code to act on; the Win32
// number the driver's message box shows (never an errno, which overlaps it:
// EPERM and ERROR_INVALID_FUNCTION are both 1); and the finished line the user
// reads. The device fills all three, so callers never translate an errno.
struct CaptureOpenError {
    CaptureFailure m_nFailure = CaptureFailure::None;
    DWORD m_dwSystemError = ERROR_SUCCESS;
    int m_nErrno = 0; // the system's own errno, 0 when none; for diagnostics only
    std::string m_strAdvice;
};

// Capture counts of a live device.
struct CaptureStatistics {
    std::uint64_t m_nDelivered = 0;        // frames that completed a read
    std::uint64_t m_nBuffered = 0;         // frames that reached the buffer, kept or not (ps_recv)
    std::uint64_t m_nNoRoom = 0;           // dropped by the kernel: the buffer was full (ps_drop)
    std::uint64_t m_nInterfaceDropped = 0; // dropped by the interface before capture (ps_ifdrop)
};

// How a live device captures.
struct LiveCaptureOptions {
    // Bytes of the kernel's capture buffer, where frames wait for a read.
    int m_nBufferBytes = kDefaultCaptureBufferBytes;
    // Called once by Close, with the final counts, when an interface was captured on.
    std::function<void(const CaptureStatistics&)> m_fnClosed;
    // The capture helper to run; empty: the one beside the running program,
    // else the installed one (FindCaptureHelper).
    std::string m_strHelperPath;
};

// Live, the capture is the helper nivlor-capture's (capture_helper_process.h):
// the bind starts it on the interface, and it hands the frames and counts
// over; this process holds no capability.
// Requests served:
// - bind: live, opens the interface that the resolver names (not promiscuous
//   yet) in a newly started helper; from a file, any key is accepted. Fails
//   with the errno of the helper's failure (ENODEV for an interface that
//   does not exist, EACCES when this user may not run the helper), with its
//   reason in GetFailureReason.
// - adapter name: the interface name, or the file's base name, cut to 31 characters.
// - 802.3 query: OID_802_3_CURRENT_ADDRESS and OID_802_3_PERMANENT_ADDRESS
//   give the interface's hardware address (from a file: the configured one).
// - general query: OID_GEN_CURRENT_PACKET_FILTER.
// - set: OID_GEN_CURRENT_PACKET_FILTER; the promiscuous bit asks for
//   promiscuous mode on the capture the bind opened, which stays open with
//   the frames in its buffer.
// - read: one frame each, cut to the request size (at most 1514 bytes), to
//   the reads in the order they were armed. Live, the device's thread takes
//   a frame from the helper's pipe only for an armed read: until one is
//   armed the frame waits there, the pipe fills, the helper stops taking
//   frames from the capture buffer, and only a full buffer loses frames
//   (they are counted). The buffer packs frames by their length and hands a
//   block of them over when it is full or 20 ms old; the thread fills every
//   armed read it can in one pass, a batch. A helper that ends on its own
//   fails the device (HasFailed). From a file, the read is
//   filled from the file inside the call that arms it, unless an older read
//   still waits (only at the end), so a replay is exact and needs no thread;
//   the file is read in large blocks, by libpcap from the first record our
//   reader leaves to it.
// Control requests complete at once.
class CPcapCaptureDevice : public ICaptureDevice {
public:
    // Live capture; the interface is opened by the bind request. Fails with
    // NotPermitted and ERROR_ACCESS_DENIED when this user may not run the
    // capture helper (advice kCaptureGroupAdvice), with DeviceMissing and
    // ERROR_FILE_NOT_FOUND when there is none, else with the failure's kind
    // and the line "Cannot start packet capture: <reason>".
    static std::unique_ptr<CPcapCaptureDevice>
    OpenLive(BindKeyResolver fnResolve, CaptureOpenError& error, LiveCaptureOptions options = {});
    // Frames from a pcap file; macAddress is what the address queries report.
    // Fails with FileNotFound, FileIsDirectory, FileUnreadable or
    // NotAnEthernetCapture (or OutOfResources), and always with the line
    // "Cannot read the capture file <path>: <reason>", ready to print.
    static std::unique_ptr<CPcapCaptureDevice> OpenFile(const std::string& strPath,
                                                        const std::array<BYTE, 6>& macAddress,
                                                        CaptureOpenError& error);
    ~CPcapCaptureDevice() override;

    DWORD DeviceIoControl(DWORD dwCode, void* pBuffer, DWORD dwSize, DWORD& dwBytesReturned,
                          CaptureOverlapped& overlapped) override;
    void ArmReads(std::span<const CaptureRead> reads) override;
    bool SignalBatchesWith(CEvent& batchEvent) override;
    bool HasEndedReceiving() const override;
    bool HasFailed() const override;
    std::string GetFailureReason() const override;
    void Close() override;

    // From a file, the end of input: the last frame has been delivered (the
    // end of the file, or a record that cannot be read) and every read that
    // carried a frame has been armed again, so the frames have been handled.
    // The callback is called once then, on the thread arming that read,
    // without the device's lock, with an empty text at the end of the file or
    // else the line "Cannot read the capture file <path> at frame <n>: <libpcap's
    // words>". Set it before any read is armed, and never close the device from it.
    void SetEndOfInputCallback(std::function<void(const std::string& strReadError)> fnEndOfInput);
    // From a file: at the end of input the receive loop stops (HasEndedReceiving).
    void EndReceivingAtEndOfInput();
    bool IsEndOfInput() const;

    CaptureStatistics GetStatistics() const;

    struct Impl;

private:
    explicit CPcapCaptureDevice(std::unique_ptr<Impl> pImpl);
    std::unique_ptr<Impl> m_pImpl;
};

} // namespace nivlor
