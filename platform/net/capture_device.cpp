#include "platform/net/capture_device.h"

#include "platform/net/capture_helper_process.h"
#include "platform/net/capture_stream.h"
#include "platform/net/pcap_file_reader.h"
#include "platform/net/ring_queue.h"
#include "platform/text/byte_reader.h"
#include "platform/text/control_characters.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <net/if.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <span>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nivlor {

void detail::WaitForOverlapped(const CaptureOverlapped& overlapped) {
    // The device always ends a request, at the latest when it is closed.
    // The event is set last, so once Wait has seen it the device is done
    // with the record and the event.
    if (overlapped.m_pEvent) {
        while (!overlapped.m_pEvent->Wait(std::chrono::milliseconds(100))) {
        }
    } else {
        while (overlapped.m_dwStatus == ERROR_IO_PENDING)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

namespace {

constexpr DWORD kOidHeaderLength = 8;
// The live thread's longest sleep in poll, so Close is never kept waiting.
constexpr int kPollTimeoutMs = 100;
constexpr std::size_t kFileReadBuffer = 1 << 20;
// The frames read from the helper's pipe at a time.
constexpr std::size_t kFrameReadBuffer = 256 * 1024;
// How long the helper may take to open the interface or to answer.
constexpr int kHelperAnswerTimeoutMs = 10000;
// How long Close waits for the helper's final counts and its end.
constexpr int kHelperEndTimeoutMs = 1000;

namespace stream = capture_stream;

// The kind of failure an errno of opening a device stands for. Only the
// errnos listed are told apart; their Win32 numbers are the errno table's.
struct ErrnoMeaning {
    int m_nErrno;
    CaptureFailure m_nFailure;
};

constexpr ErrnoMeaning kLiveOpenMeanings[] = {
    {EPERM, CaptureFailure::NotPermitted},
    {EACCES, CaptureFailure::NotPermitted},
    {EAFNOSUPPORT, CaptureFailure::NotSupported}, // no packet sockets
};
constexpr ErrnoMeaning kFileOpenMeanings[] = {
    {ENOENT, CaptureFailure::FileNotFound},    {ENOTDIR, CaptureFailure::FileNotFound},
    {EISDIR, CaptureFailure::FileIsDirectory}, // access denied, as CreateFile of a folder
    {EACCES, CaptureFailure::FileUnreadable},  {EPERM, CaptureFailure::FileUnreadable},
};
constexpr ErrnoMeaning kResourceMeanings[] = {
    {ENOMEM, CaptureFailure::OutOfResources},
    {ENOBUFS, CaptureFailure::OutOfResources},
    {EMFILE, CaptureFailure::OutOfResources},
    {ENFILE, CaptureFailure::OutOfResources},
};

const ErrnoMeaning* FindMeaning(int nErrno, std::span<const ErrnoMeaning> meanings) {
    auto it = std::find_if(meanings.begin(), meanings.end(), [nErrno](const ErrnoMeaning& meaning) {
        return meaning.m_nErrno == nErrno;
    });
    return it == meanings.end() ? nullptr : &*it;
}

// The kind and Win32 number of an open that failed with nErrno: the only
// place where the device turns an errno into either. An errno not listed is
// ERROR_OPEN_FAILED.
CaptureOpenError TranslateOpenErrno(int nErrno, std::span<const ErrnoMeaning> meanings,
                                    CaptureFailure nOtherwise) {
    CaptureOpenError error;
    error.m_nErrno = nErrno;
    error.m_nFailure = nOtherwise;
    error.m_dwSystemError = ERROR_OPEN_FAILED;
    const ErrnoMeaning* pMeaning = FindMeaning(nErrno, meanings);
    if (!pMeaning)
        pMeaning = FindMeaning(nErrno, kResourceMeanings);
    if (pMeaning) {
        error.m_nFailure = pMeaning->m_nFailure;
        error.m_dwSystemError = Win32ErrorOfErrno(nErrno, ERROR_OPEN_FAILED);
    }
    return error;
}

CaptureOpenError LiveOpenError(int nErrno) {
    CaptureOpenError error = TranslateOpenErrno(nErrno, kLiveOpenMeanings, CaptureFailure::Other);
    error.m_strAdvice = error.m_nFailure == CaptureFailure::NotPermitted
                            ? std::string(kCaptureCapabilityAdvice)
                            : std::string("Cannot start packet capture: ") + std::strerror(nErrno);
    return error;
}

std::string FileAdvice(const std::string& strPath, const std::string& strReason) {
    return "Cannot read the capture file " + strPath + ": " + strReason;
}

CaptureOpenError FileOpenError(const std::string& strPath, int nErrno) {
    CaptureOpenError error =
        TranslateOpenErrno(nErrno, kFileOpenMeanings, CaptureFailure::FileUnreadable);
    error.m_strAdvice = FileAdvice(strPath, std::strerror(nErrno));
    return error;
}

void WriteLe32(BYTE* p, DWORD dw) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(dw >> (8 * i));
}

void Complete(CaptureOverlapped& overlapped, DWORD dwStatus, DWORD dwBytes) {
    overlapped.m_dwBytesTransferred.store(dwBytes, std::memory_order_relaxed);
    overlapped.m_dwStatus.store(dwStatus, std::memory_order_release);
    if (overlapped.m_pEvent)
        overlapped.m_pEvent->Set();
}

enum class ChannelRead { Read, Nothing, Closed };

// One read of what a channel of the helper holds into its reader's room:
// Nothing when it has nothing now, Closed once the helper closed it.
ChannelRead ReadChannel(int fd, CCaptureStreamReader& reader) {
    std::span<std::uint8_t> room = reader.FreeSpace();
    ssize_t n;
    do
        n = read(fd, room.data(), room.size());
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        return ChannelRead::Nothing;
    if (n <= 0)
        return ChannelRead::Closed;
    reader.Commit(static_cast<std::size_t>(n));
    return ChannelRead::Read;
}

} // namespace

void ICaptureDevice::ArmReads(std::span<const CaptureRead> reads) {
    for (const CaptureRead& read : reads) {
        DWORD dwBytes = 0;
        DeviceIoControl(IOCTL_PROTOCOL_READ, read.m_pBuffer, read.m_dwSize, dwBytes,
                        *read.m_pOverlapped);
    }
}

struct CPcapCaptureDevice::Impl {
    bool m_bLive = false;
    // Set once per batch of completed reads that carry no event of their own.
    CEvent* m_pBatchEvent = nullptr;
    bool m_bBatchCompleted = false;
    BindKeyResolver m_fnResolve;
    std::string m_strAdapterName; // live: the bound interface; file: its base name
    std::array<BYTE, 6> m_abFileMac{};

    mutable std::mutex m_mutex;
    pcap_t* m_pPcap = nullptr;
    std::atomic<bool> m_bClosed{false};
    DWORD m_dwPacketFilter = 0;

    // Armed reads without a frame yet, oldest first.
    CRingQueue<CaptureRead> m_reads;
    CaptureStatistics m_statistics;

    // From a file.
    std::string m_strPath;
    // Our own reader while the file is one it takes; libpcap reads the rest.
    int m_nFile = -1;
    std::unique_ptr<CPcapFileReader> m_pReader;
    // The records that carried a frame and have not been armed again, in the
    // order they were filled, which is the order the receive loop re-arms them.
    CRingQueue<CaptureOverlapped*> m_carried;
    bool m_bEndOfFile = false; // no frame is left to read
    std::string m_strReadError;
    std::uint64_t m_nFramesRead = 0;
    std::atomic<bool> m_bEndOfInput{false};
    std::atomic<bool> m_bEndsReceiving{false};
    std::function<void(const std::string&)> m_fnEndOfInput;

    // Live.
    LiveCaptureOptions m_options;
    unsigned m_nGeneration = 0; // changes whenever the helper does
    bool m_bCaptured = false;   // an interface has been opened
    // The live thread sleeps on m_readsArmed until a read is armed for a frame.
    std::condition_variable m_readsArmed;
    bool m_bWaitingForReads = false;
    CaptureStatistics m_closedHandles; // the counts of helpers ended already
    int m_nWakeFd = -1;
    std::thread m_thread;
    bool m_bPollingWithoutFrames = false; // the thread waits for the control socket alone
    std::string m_strHelperPath;
    CCaptureHelperProcess m_helper;
    std::unique_ptr<CCaptureStreamReader> m_pFrames;
    std::unique_ptr<CCaptureStreamReader> m_pControl;
    CaptureStatistics m_helperCounts; // the running helper's counts
    std::string m_strHelperWords;     // the reason the helper sent with its failure
    int m_nHelperErrno = 0;
    bool m_bReady = false;
    // The answer to a change of promiscuous mode, -1 until it comes.
    int m_nPromiscuousAnswer = -1;
    std::condition_variable m_answered;
    std::atomic<bool> m_bFailed{false};
    std::string m_strFailureReason;

    ~Impl() {
        m_pReader.reset();
        if (m_nFile >= 0)
            close(m_nFile);
        if (m_pPcap)
            pcap_close(m_pPcap);
        if (m_nWakeFd >= 0)
            close(m_nWakeFd);
    }

    // Tells the live thread of a change, wherever it sleeps.
    void Wake() {
        m_readsArmed.notify_all();
        if (m_nWakeFd >= 0) {
            std::uint64_t nOne = 1;
            [[maybe_unused]] ssize_t n = write(m_nWakeFd, &nOne, sizeof(nOne));
        }
    }

    // m_mutex held. Fills the read from the next frame of the file; false at
    // the end, or at a record that cannot be read.
    bool ReadFrameFromFile(const CaptureRead& read) {
        if (m_bEndOfFile)
            return false;
        if (m_pReader) {
            const std::uint8_t* pFrame = nullptr;
            std::uint32_t nLength = 0;
            switch (m_pReader->ReadNext(pFrame, nLength)) {
            case CPcapFileReader::Next::Frame:
                ++m_nFramesRead;
                m_carried.PushBack(read.m_pOverlapped);
                Deliver(read, pFrame, nLength);
                return true;
            case CPcapFileReader::Next::End:
                m_bEndOfFile = true;
                return false;
            case CPcapFileReader::Next::Stopped:
                HandOverToLibpcap();
                break;
            }
        }
        pcap_pkthdr* pHeader = nullptr;
        const u_char* pData = nullptr;
        const int nResult = pcap_next_ex(m_pPcap, &pHeader, &pData);
        if (nResult != 1) {
            m_bEndOfFile = true;
            if (nResult == PCAP_ERROR)
                m_strReadError = "Cannot read the capture file " + m_strPath + " at frame " +
                                 std::to_string(m_nFramesRead + 1) + ": " + pcap_geterr(m_pPcap);
            return false;
        }
        ++m_nFramesRead;
        m_carried.PushBack(read.m_pOverlapped);
        Deliver(read, pData, pHeader->caplen);
        return true;
    }

    // m_mutex held. libpcap goes on from the record our reader stopped at,
    // so what it says of that record is what the user reads.
    void HandOverToLibpcap() {
        m_pReader.reset();
        close(m_nFile);
        m_nFile = -1;
        pcap_pkthdr* pHeader = nullptr;
        const u_char* pData = nullptr;
        for (std::uint64_t n = 0; n < m_nFramesRead; ++n)
            if (pcap_next_ex(m_pPcap, &pHeader, &pData) != 1)
                break; // read before, so never; the next read says why
    }

    // m_mutex held. Copies the frame into the read and completes it.
    void Deliver(const CaptureRead& read, const BYTE* pFrame, DWORD dwLength) {
        const DWORD dwCount =
            std::min<DWORD>({dwLength, read.m_dwSize, static_cast<DWORD>(kMaxCapturedFrameLength)});
        std::memcpy(read.m_pBuffer, pFrame, dwCount);
        ++m_statistics.m_nDelivered;
        CompleteRead(*read.m_pOverlapped, ERROR_SUCCESS, dwCount);
    }

    // m_mutex held. A read without an event of its own is told by the batch event.
    void CompleteRead(CaptureOverlapped& overlapped, DWORD dwStatus, DWORD dwBytes) {
        if (!overlapped.m_pEvent)
            m_bBatchCompleted = true;
        Complete(overlapped, dwStatus, dwBytes);
    }

    // m_mutex held. Ends a batch: one signal for all its reads.
    void SignalBatch() {
        if (m_bBatchCompleted && m_pBatchEvent)
            m_pBatchEvent->Set();
        m_bBatchCompleted = false;
    }

    // m_mutex held. The record is armed again, so the frame it carried has
    // been handled; it is the oldest carried one unless its client re-arms
    // out of order.
    void ForgetCarried(CaptureOverlapped* pOverlapped) {
        if (!m_carried.IsEmpty() && m_carried.Front() == pOverlapped) {
            m_carried.PopFront();
            return;
        }
        for (std::size_t i = 0; i < m_carried.GetCount(); ++i) {
            if (m_carried[i] == pOverlapped) {
                m_carried.Erase(i);
                return;
            }
        }
    }

    // m_mutex held. Issues one read; ERROR_IO_PENDING, or the error that
    // refuses it (the event then stays unsignalled).
    DWORD Arm(const CaptureRead& read) {
        CaptureOverlapped& overlapped = *read.m_pOverlapped;
        if (overlapped.m_pEvent)
            overlapped.m_pEvent->Reset();
        overlapped.Clear();
        if (m_bClosed || read.m_pBuffer == nullptr) {
            overlapped.m_dwStatus = ERROR_INVALID_FUNCTION;
            return ERROR_INVALID_FUNCTION;
        }
        if (read.m_dwSize == 0) {
            overlapped.m_dwStatus = ERROR_INSUFFICIENT_BUFFER;
            return ERROR_INSUFFICIENT_BUFFER;
        }
        if (m_bFailed) {
            // Ends at once, so the receive loop sees the failure.
            CompleteRead(overlapped, ERROR_OPERATION_ABORTED, 0);
            return ERROR_OPERATION_ABORTED;
        }
        overlapped.m_dwStatus.store(ERROR_IO_PENDING, std::memory_order_relaxed);
        if (!m_bLive) {
            ForgetCarried(&overlapped);
            // A frame goes to the oldest read, and only the end leaves reads waiting.
            if (m_reads.IsEmpty() && ReadFrameFromFile(read))
                return ERROR_IO_PENDING;
        }
        m_reads.PushBack(read);
        return ERROR_IO_PENDING;
    }

    // m_mutex held by lock, which is released on return. What follows a
    // batch of reads: from a file, the end of input once the last frame has
    // been handed back; live, waking the thread if it waits for a read.
    void AfterArming(std::unique_lock<std::mutex>& lock) {
        SignalBatch();
        if (m_bLive) {
            const bool bWake = m_bWaitingForReads;
            const bool bPoke = m_bPollingWithoutFrames && !m_reads.IsEmpty();
            if (bPoke)
                m_bPollingWithoutFrames = false;
            lock.unlock();
            if (bWake)
                m_readsArmed.notify_one();
            if (bPoke) {
                std::uint64_t nOne = 1;
                [[maybe_unused]] ssize_t n = write(m_nWakeFd, &nOne, sizeof(nOne));
            }
            return;
        }
        if (!m_bEndOfFile || !m_carried.IsEmpty() || m_bEndOfInput) {
            lock.unlock();
            return;
        }
        m_bEndOfInput = true;
        const std::function<void(const std::string&)> fnEndOfInput = m_fnEndOfInput;
        const std::string strReadError = m_strReadError;
        lock.unlock();
        if (fnEndOfInput)
            fnEndOfInput(strReadError);
    }

    // m_mutex held. Starts a helper on the bound interface and waits for it
    // to say it captures; 0 or the errno of the failure, whose line is then
    // m_strFailureReason.
    DWORD OpenInterface() {
        CloseHandle();
        m_strFailureReason.clear();
        CaptureHelperArguments arguments;
        arguments.m_strInterface = m_strAdapterName;
        arguments.m_bPromiscuous = false;
        arguments.m_nBufferBytes = std::clamp<long long>(
            m_options.m_nBufferBytes, stream::kMinBufferBytes, stream::kMaxBufferBytes);
        arguments.m_nSnapLength = kMaxCapturedFrameLength;
        const int nStarted = m_helper.Start(m_strHelperPath, arguments);
        if (nStarted != 0) {
            m_strFailureReason = nStarted == EACCES || nStarted == EPERM
                                     ? std::string(kCaptureGroupAdvice)
                                     : "Cannot start packet capture: cannot run " +
                                           m_strHelperPath + ": " + std::strerror(nStarted);
            return static_cast<DWORD>(nStarted);
        }
        fcntl(m_helper.FrameFd(), F_SETFL, O_NONBLOCK);
        m_pFrames =
            std::make_unique<CCaptureStreamReader>(CaptureChannel::Frames, kFrameReadBuffer);
        m_pControl = std::make_unique<CCaptureStreamReader>(CaptureChannel::Control, 4096);
        m_helperCounts = {};
        m_strHelperWords.clear();
        m_nHelperErrno = 0;
        m_bReady = false;
        m_nPromiscuousAnswer = -1;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kHelperAnswerTimeoutMs);
        bool bOpen = true;
        while (bOpen && !m_bReady && std::chrono::steady_clock::now() < deadline) {
            pollfd wait{m_helper.ControlFd(), POLLIN, 0};
            if (poll(&wait, 1, kPollTimeoutMs) > 0)
                bOpen = ReadControl();
        }
        if (m_bReady) {
            m_bCaptured = true;
            ++m_nGeneration;
            Wake();
            return 0;
        }
        const std::string strEnd =
            bOpen ? "did not answer" : m_helper.WaitForEnd(kHelperEndTimeoutMs);
        m_strFailureReason = "Cannot start packet capture: " + HelperWords(strEnd);
        const DWORD dwError = m_nHelperErrno != 0 ? static_cast<DWORD>(m_nHelperErrno) : EIO;
        m_helper.Stop();
        m_pFrames.reset();
        m_pControl.reset();
        return dwError;
    }

    // What the helper said of its end, else how it ended.
    std::string HelperWords(const std::string& strEnd) const {
        return m_strHelperWords.empty() ? "the capture helper " + strEnd : m_strHelperWords;
    }

    // m_mutex held. Reads what the control socket holds and acts on each
    // message; false once the helper has closed it or sent what is no message.
    bool ReadControl() {
        const ChannelRead nRead = ReadChannel(m_helper.ControlFd(), *m_pControl);
        if (nRead != ChannelRead::Read)
            return nRead == ChannelRead::Nothing;
        CaptureStreamMessage message;
        CCaptureStreamReader::Next nNext;
        while ((nNext = m_pControl->Take(message)) == CCaptureStreamReader::Next::Message) {
            switch (message.m_nType) {
            case stream::kReady:
                m_bReady = true;
                break;
            case stream::kCounts: {
                stream::CountsPayload counts;
                std::memcpy(&counts, message.m_pPayload, sizeof counts);
                m_helperCounts.m_nBuffered = counts.m_nReceived;
                m_helperCounts.m_nNoRoom = counts.m_nDropped;
                m_helperCounts.m_nInterfaceDropped = counts.m_nInterfaceDropped;
                break;
            }
            case stream::kPromiscuousDone: {
                stream::ResultPayload result;
                std::memcpy(&result, message.m_pPayload, sizeof result);
                m_nPromiscuousAnswer =
                    static_cast<int>(std::min<std::uint32_t>(result.m_nValue, 4095));
                m_answered.notify_all();
                break;
            }
            case stream::kFailure: {
                stream::FailurePayload failure;
                std::memcpy(&failure, message.m_pPayload, sizeof failure);
                m_nHelperErrno = static_cast<int>(std::min<std::uint32_t>(failure.m_nErrno, 4095));
                m_strHelperWords =
                    ShownLine(reinterpret_cast<const char*>(message.m_pPayload) + sizeof failure,
                              message.m_nLength - sizeof failure);
                break;
            }
            }
        }
        if (nNext == CCaptureStreamReader::Next::Malformed) {
            m_strHelperWords = "the capture helper sent what cannot be read";
            return false;
        }
        return true;
    }

    // The helper's words as one line of printable text.
    static std::string ShownLine(const char* p, std::size_t nLength) {
        std::string strLine(p, nLength);
        std::replace_if(strLine.begin(), strLine.end(), IsControlCharacter, ' ');
        return strLine;
    }

    // m_mutex held. The helper ended, or its stream cannot be read: the
    // device fails, and every read still armed ends.
    void FailCapture() {
        if (m_bFailed)
            return;
        const std::string strEnd = m_helper.WaitForEnd(kHelperEndTimeoutMs);
        m_strFailureReason = "Packet capture ended: " + HelperWords(strEnd);
        m_bFailed = true;
        for (std::size_t i = 0; i < m_reads.GetCount(); ++i)
            CompleteRead(*m_reads[i].m_pOverlapped, ERROR_OPERATION_ABORTED, 0);
        m_reads.Clear();
        SignalBatch();
        m_answered.notify_all();
    }

    // m_mutex held. Fills armed reads from the frames read from the pipe.
    void DeliverReadFrames() {
        CaptureStreamMessage message;
        while (!m_reads.IsEmpty()) {
            const CCaptureStreamReader::Next nNext = m_pFrames->Take(message);
            if (nNext == CCaptureStreamReader::Next::NeedMore)
                return;
            if (nNext == CCaptureStreamReader::Next::Malformed) {
                m_strHelperWords = "the capture helper sent what is no frame";
                FailCapture();
                return;
            }
            const CaptureRead read = m_reads.Front();
            m_reads.PopFront();
            Deliver(read, message.m_pPayload, message.m_nLength);
        }
    }

    // m_mutex held. Reads the pipe once; false when the helper has closed it.
    bool ReadFrames() {
        return ReadChannel(m_helper.FrameFd(), *m_pFrames) != ChannelRead::Closed;
    }

    // m_mutex held by lock. Promiscuous mode asked of the helper, which asks
    // for it on its open capture socket: no second opening, no second ring,
    // and no frame of the buffer lost. 0 or the errno.
    DWORD SetPromiscuous(bool bPromiscuous, std::unique_lock<std::mutex>& lock) {
        if (m_bFailed)
            return EIO;
        m_nPromiscuousAnswer = -1;
        stream::ResultPayload request{bPromiscuous ? 1u : 0u};
        if (!m_helper.Send(stream::kSetPromiscuous, &request, sizeof request))
            return EIO;
        Wake();
        // The device's thread reads the answer.
        const bool bAnswered =
            m_answered.wait_for(lock, std::chrono::milliseconds(kHelperAnswerTimeoutMs), [this] {
                return m_nPromiscuousAnswer >= 0 || m_bFailed || m_bClosed;
            });
        if (!bAnswered || m_nPromiscuousAnswer < 0)
            return EIO;
        return static_cast<DWORD>(m_nPromiscuousAnswer);
    }

    // m_mutex held. Asks the helper for its final counts and its end.
    void CloseHandle() {
        if (m_bLive && m_helper.IsRunning() && !m_bFailed &&
            m_helper.Send(stream::kQuit, nullptr, 0)) {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(kHelperEndTimeoutMs);
            bool bOpen = true;
            while (bOpen && std::chrono::steady_clock::now() < deadline) {
                pollfd wait{m_helper.ControlFd(), POLLIN, 0};
                if (poll(&wait, 1, kPollTimeoutMs) > 0)
                    bOpen = ReadControl();
            }
        }
        if (m_bLive && (m_helper.IsRunning() || m_pFrames)) {
            m_closedHandles = PcapCounts();
            m_helperCounts = {};
            m_helper.Stop();
            m_pFrames.reset();
            m_pControl.reset();
            ++m_nGeneration;
        }
        if (!m_pPcap)
            return;
        pcap_close(m_pPcap);
        m_pPcap = nullptr;
        ++m_nGeneration;
    }

    // m_mutex held. The counts over every helper this device started.
    CaptureStatistics PcapCounts() const {
        CaptureStatistics counts = m_closedHandles;
        if (m_bLive) {
            counts.m_nBuffered += m_helperCounts.m_nBuffered;
            counts.m_nNoRoom += m_helperCounts.m_nNoRoom;
            counts.m_nInterfaceDropped += m_helperCounts.m_nInterfaceDropped;
        }
        return counts;
    }

    // m_mutex held.
    CaptureStatistics Statistics() const {
        CaptureStatistics statistics = PcapCounts();
        statistics.m_nDelivered = m_statistics.m_nDelivered;
        return statistics;
    }

    // m_mutex held. The interface's hardware address, or the errno.
    DWORD HardwareAddress(BYTE* pAddress) const {
        if (!m_bLive) {
            std::copy(m_abFileMac.begin(), m_abFileMac.end(), pAddress);
            return 0;
        }
        if (m_strAdapterName.empty() || m_strAdapterName.size() >= IFNAMSIZ)
            return ENODEV;
        int nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (nSocket < 0)
            return static_cast<DWORD>(errno);
        ifreq request{};
        std::memcpy(request.ifr_name, m_strAdapterName.c_str(), m_strAdapterName.size());
        DWORD dwError = 0;
        if (ioctl(nSocket, SIOCGIFHWADDR, &request) != 0)
            dwError = static_cast<DWORD>(errno);
        else
            std::memcpy(pAddress, request.ifr_hwaddr.sa_data, 6);
        close(nSocket);
        return dwError;
    }

    void RunLive();
};

// Takes frames from the helper's pipe only as many as reads are armed: the
// others stay in the pipe, and behind it in the capture buffer, where the
// kernel keeps them until it is full. The control socket is read throughout.
void CPcapCaptureDevice::Impl::RunLive() {
    std::unique_lock lock(m_mutex);
    while (!m_bClosed) {
        if (!m_pFrames || m_bFailed) {
            m_bWaitingForReads = true;
            m_readsArmed.wait(lock, [this] { return m_bClosed || (m_pFrames && !m_bFailed); });
            m_bWaitingForReads = false;
            continue;
        }
        DeliverReadFrames();
        SignalBatch();
        if (m_bFailed)
            continue;
        const unsigned nGeneration = m_nGeneration;
        const bool bWantFrames = !m_reads.IsEmpty();
        m_bPollingWithoutFrames = !bWantFrames;
        pollfd aPoll[3] = {{m_nWakeFd, POLLIN, 0},
                           {m_helper.ControlFd(), POLLIN, 0},
                           {bWantFrames ? m_helper.FrameFd() : -1, POLLIN, 0}};
        lock.unlock();
        const int nReady = poll(aPoll, 3, kPollTimeoutMs);
        if (nReady > 0 && (aPoll[0].revents & POLLIN)) {
            std::uint64_t nCount = 0;
            [[maybe_unused]] ssize_t n = read(m_nWakeFd, &nCount, sizeof(nCount));
        }
        lock.lock();
        m_bPollingWithoutFrames = false;
        // A helper started meanwhile is polled afresh on the next pass.
        if (m_bClosed || !m_pFrames || nGeneration != m_nGeneration || nReady <= 0)
            continue;
        if ((aPoll[1].revents & (POLLIN | POLLERR | POLLHUP)) && !ReadControl()) {
            FailCapture();
            continue;
        }
        if ((aPoll[2].revents & (POLLIN | POLLERR | POLLHUP)) && !ReadFrames()) {
            FailCapture();
            continue;
        }
    }
}

std::unique_ptr<CPcapCaptureDevice> CPcapCaptureDevice::OpenLive(BindKeyResolver fnResolve,
                                                                 CaptureOpenError& error,
                                                                 LiveCaptureOptions options) {
    // The capture itself opens at the bind request; find out now whether
    // this user may run the helper that opens it.
    const std::string strHelper = FindCaptureHelper(options.m_strHelperPath);
    if (access(strHelper.c_str(), X_OK) != 0) {
        const int nErrno = errno;
        error = LiveOpenError(nErrno);
        if (nErrno == ENOENT || nErrno == ENOTDIR) {
            error.m_nFailure = CaptureFailure::DeviceMissing;
            error.m_dwSystemError = ERROR_FILE_NOT_FOUND;
            error.m_strAdvice =
                "Cannot start packet capture: the capture helper " + strHelper + " is missing";
        } else if (error.m_nFailure == CaptureFailure::NotPermitted) {
            error.m_strAdvice = kCaptureGroupAdvice;
        }
        return nullptr;
    }

    auto pImpl = std::make_unique<Impl>();
    pImpl->m_bLive = true;
    pImpl->m_fnResolve = std::move(fnResolve);
    pImpl->m_options = std::move(options);
    pImpl->m_strHelperPath = strHelper;
    pImpl->m_nWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pImpl->m_nWakeFd < 0) {
        error = LiveOpenError(errno);
        return nullptr;
    }
    std::unique_ptr<CPcapCaptureDevice> pDevice(new CPcapCaptureDevice(std::move(pImpl)));
    Impl* pRaw = pDevice->m_pImpl.get();
    pRaw->m_thread = std::thread([pRaw] { pRaw->RunLive(); });
    return pDevice;
}

std::unique_ptr<CPcapCaptureDevice>
CPcapCaptureDevice::OpenFile(const std::string& strPath, const std::array<BYTE, 6>& macAddress,
                             CaptureOpenError& error) {
    // libpcap names no errno; opening the file first gives the one to report.
    // It is opened once for libpcap: a FIFO opened and closed again would
    // take its writer's first bytes with it.
    int nFile = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFile < 0) {
        error = FileOpenError(strPath, errno);
        return nullptr;
    }
    struct stat info {};
    const bool bKnown = fstat(nFile, &info) == 0;
    if (bKnown && S_ISDIR(info.st_mode)) {
        close(nFile);
        error = FileOpenError(strPath, EISDIR);
        return nullptr;
    }
    // Only a regular file can be read a second time from its start.
    const bool bRegular = bKnown && S_ISREG(info.st_mode);

    char szError[PCAP_ERRBUF_SIZE] = {};
    pcap_t* pPcap = nullptr;
    // A large stdio buffer: libpcap reads each record in two small pieces,
    // and one system call then serves thousands of them.
    if (FILE* pFile = fdopen(nFile, "rb")) {
        std::setvbuf(pFile, nullptr, _IOFBF, kFileReadBuffer);
        pPcap = pcap_fopen_offline(pFile, szError);
        if (!pPcap)
            std::fclose(pFile);
    } else {
        std::snprintf(szError, sizeof szError, "%s", std::strerror(errno));
        close(nFile);
    }
    if (pPcap && pcap_datalink(pPcap) != DLT_EN10MB) {
        pcap_close(pPcap);
        pPcap = nullptr;
        std::strncpy(szError, "not a capture of Ethernet frames", sizeof(szError) - 1);
    }
    if (!pPcap) {
        // libpcap's own words say what is wrong with the file.
        error.m_nFailure = CaptureFailure::NotAnEthernetCapture;
        error.m_dwSystemError = ERROR_BAD_FORMAT;
        error.m_strAdvice = FileAdvice(strPath, szError);
        return nullptr;
    }

    auto pImpl = std::make_unique<Impl>();
    pImpl->m_pPcap = pPcap;
    pImpl->m_strPath = strPath;
    // libpcap has taken the file; our reader serves it if it can, libpcap else.
    pImpl->m_nFile = bRegular ? open(strPath.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (pImpl->m_nFile >= 0) {
        pImpl->m_pReader = CPcapFileReader::Open(pImpl->m_nFile);
        if (!pImpl->m_pReader) {
            close(pImpl->m_nFile);
            pImpl->m_nFile = -1;
        }
    }
    pImpl->m_abFileMac = macAddress;
    size_t nSlash = strPath.find_last_of('/');
    pImpl->m_strAdapterName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    return std::unique_ptr<CPcapCaptureDevice>(new CPcapCaptureDevice(std::move(pImpl)));
}

CPcapCaptureDevice::CPcapCaptureDevice(std::unique_ptr<Impl> pImpl) : m_pImpl(std::move(pImpl)) {}

CPcapCaptureDevice::~CPcapCaptureDevice() {
    Close();
}

DWORD CPcapCaptureDevice::DeviceIoControl(DWORD dwCode, void* pBuffer, DWORD dwSize,
                                          DWORD& dwBytesReturned, CaptureOverlapped& overlapped) {
    Impl& impl = *m_pImpl;
    BYTE* pBytes = static_cast<BYTE*>(pBuffer);
    std::unique_lock lock(impl.m_mutex);
    if (dwCode == IOCTL_PROTOCOL_READ) {
        const DWORD dwResult = impl.Arm({pBytes, dwSize, &overlapped});
        impl.AfterArming(lock);
        return dwResult;
    }

    if (overlapped.m_pEvent)
        overlapped.m_pEvent->Reset();
    overlapped.Clear();
    if (impl.m_bClosed || (pBytes == nullptr && dwSize != 0))
        return ERROR_INVALID_FUNCTION;
    DWORD dwError = ERROR_SUCCESS;
    DWORD dwBytes = dwSize;
    switch (dwCode) {
    case IOCTL_PROTOCOL_BIND: {
        if (dwSize < kAdapterBindKeyLength) {
            dwError = ERROR_INSUFFICIENT_BUFFER;
            break;
        }
        if (!impl.m_bLive)
            break; // a file has one adapter
        AdapterBindKey key;
        std::copy_n(pBytes, key.size(), key.begin());
        std::string strInterface = impl.m_fnResolve ? impl.m_fnResolve(key) : std::string();
        // The helper checks the name: the reason it gives is the user's.
        if (strInterface.empty()) {
            dwError = ENODEV;
            break;
        }
        impl.m_strAdapterName = strInterface;
        impl.m_dwPacketFilter = 0;
        dwError = impl.OpenInterface();
        if (dwError != 0)
            impl.m_strAdapterName.clear();
        break;
    }
    case IOCTL_ENUM_ADAPTERS: {
        if (impl.m_strAdapterName.empty()) {
            dwError = ERROR_INVALID_FUNCTION; // not bound
            break;
        }
        if (dwSize == 0) {
            dwError = ERROR_INSUFFICIENT_BUFFER;
            break;
        }
        size_t nLength = std::min<size_t>(impl.m_strAdapterName.size(), dwSize - 1);
        std::memcpy(pBytes, impl.m_strAdapterName.data(), nLength);
        pBytes[nLength] = 0;
        dwBytes = static_cast<DWORD>(nLength + 1);
        break;
    }
    case IOCTL_PROTOCOL_QUERY_OID:
    case IOCTL_PROTOCOL_STATISTICS:
    case IOCTL_PROTOCOL_SET_OID: {
        if (dwSize < kOidHeaderLength + 4) {
            dwError = ERROR_INSUFFICIENT_BUFFER;
            break;
        }
        // The identifier, the value's length, then the value.
        CByteReader request(pBytes, dwSize);
        DWORD dwOid = request.Le32At(0);
        BYTE* pValue = pBytes + kOidHeaderLength;
        DWORD dwRoom = dwSize - kOidHeaderLength;
        bool b8023 = dwOid >= OID_802_3_PERMANENT_ADDRESS;
        if (dwCode == IOCTL_PROTOCOL_SET_OID) {
            if (dwOid != OID_GEN_CURRENT_PACKET_FILTER) {
                dwError = ERROR_NOT_SUPPORTED;
                break;
            }
            DWORD dwFilter = request.Le32At(kOidHeaderLength);
            bool bPromiscuous = (dwFilter & NDIS_PACKET_TYPE_PROMISCUOUS) != 0;
            bool bWasPromiscuous = (impl.m_dwPacketFilter & NDIS_PACKET_TYPE_PROMISCUOUS) != 0;
            if (impl.m_bLive && impl.m_pFrames && bPromiscuous != bWasPromiscuous)
                dwError = impl.SetPromiscuous(bPromiscuous, lock);
            if (dwError == 0)
                impl.m_dwPacketFilter = dwFilter;
        } else if (dwCode == IOCTL_PROTOCOL_QUERY_OID && b8023 &&
                   (dwOid == OID_802_3_CURRENT_ADDRESS || dwOid == OID_802_3_PERMANENT_ADDRESS)) {
            if (dwRoom < 6) {
                dwError = ERROR_INSUFFICIENT_BUFFER;
                break;
            }
            dwError = impl.HardwareAddress(pValue);
            if (dwError == 0)
                WriteLe32(pBytes + 4, 6);
        } else if (dwCode == IOCTL_PROTOCOL_STATISTICS && dwOid == OID_GEN_CURRENT_PACKET_FILTER) {
            WriteLe32(pValue, impl.m_dwPacketFilter);
            WriteLe32(pBytes + 4, 4);
        } else {
            dwError = ERROR_NOT_SUPPORTED;
        }
        break;
    }
    default:
        dwError = ERROR_INVALID_FUNCTION;
        break;
    }
    if (dwError != ERROR_SUCCESS) {
        overlapped.m_dwStatus = dwError;
        return dwError;
    }
    dwBytesReturned = dwBytes;
    Complete(overlapped, ERROR_SUCCESS, dwBytes);
    return ERROR_SUCCESS;
}

void CPcapCaptureDevice::ArmReads(std::span<const CaptureRead> reads) {
    Impl& impl = *m_pImpl;
    std::unique_lock lock(impl.m_mutex);
    for (const CaptureRead& read : reads)
        impl.Arm(read);
    impl.AfterArming(lock);
}

bool CPcapCaptureDevice::SignalBatchesWith(CEvent& batchEvent) {
    std::lock_guard lock(m_pImpl->m_mutex);
    m_pImpl->m_pBatchEvent = &batchEvent;
    return true;
}

bool CPcapCaptureDevice::HasEndedReceiving() const {
    return m_pImpl->m_bEndsReceiving && m_pImpl->m_bEndOfInput;
}

bool CPcapCaptureDevice::HasFailed() const {
    return m_pImpl->m_bFailed;
}

std::string CPcapCaptureDevice::GetFailureReason() const {
    std::lock_guard lock(m_pImpl->m_mutex);
    return m_pImpl->m_strFailureReason;
}

void CPcapCaptureDevice::Close() {
    Impl& impl = *m_pImpl;
    {
        std::lock_guard lock(impl.m_mutex);
        if (impl.m_bClosed)
            return;
        impl.m_bClosed = true;
        for (std::size_t i = 0; i < impl.m_reads.GetCount(); ++i)
            impl.CompleteRead(*impl.m_reads[i].m_pOverlapped, ERROR_OPERATION_ABORTED, 0);
        impl.m_reads.Clear();
        impl.SignalBatch();
        impl.m_carried.Clear();
        impl.Wake();
    }
    if (impl.m_thread.joinable() && impl.m_thread.get_id() != std::this_thread::get_id())
        impl.m_thread.join();
    CaptureStatistics statistics;
    bool bCaptured = false;
    {
        std::lock_guard lock(impl.m_mutex);
        // The helper's final counts come with its end.
        impl.CloseHandle();
        statistics = impl.Statistics();
        bCaptured = impl.m_bCaptured;
    }
    if (bCaptured && impl.m_options.m_fnClosed)
        impl.m_options.m_fnClosed(statistics);
}

void CPcapCaptureDevice::SetEndOfInputCallback(
    std::function<void(const std::string& strReadError)> fnEndOfInput) {
    std::lock_guard lock(m_pImpl->m_mutex);
    m_pImpl->m_fnEndOfInput = std::move(fnEndOfInput);
}

void CPcapCaptureDevice::EndReceivingAtEndOfInput() {
    m_pImpl->m_bEndsReceiving = true;
}

bool CPcapCaptureDevice::IsEndOfInput() const {
    return m_pImpl->m_bEndOfInput;
}

CaptureStatistics CPcapCaptureDevice::GetStatistics() const {
    std::lock_guard lock(m_pImpl->m_mutex);
    return m_pImpl->Statistics();
}

} // namespace nivlor
