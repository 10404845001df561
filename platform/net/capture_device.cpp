#include "platform/net/capture_device.h"

#include "platform/net/pcap_file_reader.h"
#include "platform/net/ring_queue.h"
#include "platform/text/byte_reader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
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
// Frames are packed into blocks of the ring, which the kernel hands over when
// they are full or this old: the longest a frame waits on a quiet link.
constexpr int kBlockTimeoutMs = 20;
constexpr std::size_t kFileReadBuffer = 1 << 20;

// The errno that stands for a pcap_activate failure.
DWORD ErrorOfActivate(int nResult) {
    switch (nResult) {
    case PCAP_ERROR_NO_SUCH_DEVICE:
        return ENODEV;
    case PCAP_ERROR_PERM_DENIED:
    case PCAP_ERROR_PROMISC_PERM_DENIED:
        return EPERM;
    case PCAP_ERROR_IFACE_NOT_UP:
        return ENETDOWN;
    case PCAP_ERROR_RFMON_NOTSUP:
    case PCAP_ERROR_CANTSET_TSTAMP_TYPE:
    case PCAP_ERROR_TSTAMP_PRECISION_NOTSUP:
        return EOPNOTSUPP;
    default:
        return EIO;
    }
}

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
    unsigned m_nGeneration = 0; // changes whenever m_pPcap does
    bool m_bCaptured = false;   // an interface has been opened
    // The live thread sleeps on m_readsArmed until a read is armed for a frame.
    std::condition_variable m_readsArmed;
    bool m_bWaitingForReads = false;
    CaptureStatistics m_closedHandles; // pcap's counts of handles closed already
    int m_nWakeFd = -1;
    std::thread m_thread;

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
            lock.unlock();
            if (bWake)
                m_readsArmed.notify_one();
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

    // m_mutex held. Opens the bound interface; 0 or the errno of the failure.
    DWORD OpenInterface() {
        char szError[PCAP_ERRBUF_SIZE] = {};
        pcap_t* pPcap = pcap_create(m_strAdapterName.c_str(), szError);
        if (!pPcap)
            return ENOMEM;
        pcap_set_snaplen(pPcap, kMaxCapturedFrameLength);
        pcap_set_promisc(pPcap, 0);
        // Not immediate mode: the ring then packs frames by their length
        // instead of giving each a slot for the longest, so it holds ten
        // times as many short frames; a block waits at most kBlockTimeoutMs.
        pcap_set_buffer_size(pPcap, m_options.m_nBufferBytes);
        pcap_set_timeout(pPcap, kBlockTimeoutMs);
        int nResult = pcap_activate(pPcap);
        DWORD dwError = 0;
        if (nResult < 0)
            dwError = ErrorOfActivate(nResult);
        else if (pcap_datalink(pPcap) != DLT_EN10MB)
            dwError = EINVAL; // only Ethernet II frames are read
        else if (pcap_setnonblock(pPcap, 1, szError) != 0 || pcap_get_selectable_fd(pPcap) < 0)
            dwError = EIO;
        if (dwError != 0) {
            pcap_close(pPcap);
            return dwError;
        }
        CloseHandle();
        m_pPcap = pPcap;
        m_bCaptured = true;
        ++m_nGeneration;
        Wake();
        return 0;
    }

    // m_mutex held. Promiscuous mode asked for on the open capture socket,
    // as libpcap asks for it when it opens one: no second opening, no
    // second ring, and no frame of the buffer lost. The kernel drops it
    // with the socket. 0 or the errno.
    DWORD SetPromiscuous(bool bPromiscuous) {
        packet_mreq request{};
        request.mr_ifindex = static_cast<int>(if_nametoindex(m_strAdapterName.c_str()));
        request.mr_type = PACKET_MR_PROMISC;
        if (request.mr_ifindex == 0)
            return static_cast<DWORD>(errno);
        if (setsockopt(pcap_fileno(m_pPcap), SOL_PACKET,
                       bPromiscuous ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP, &request,
                       sizeof request) != 0)
            return static_cast<DWORD>(errno);
        return 0;
    }

    // m_mutex held.
    void CloseHandle() {
        if (!m_pPcap)
            return;
        if (m_bLive)
            m_closedHandles = PcapCounts();
        pcap_close(m_pPcap);
        m_pPcap = nullptr;
        ++m_nGeneration;
    }

    // m_mutex held. libpcap's counts over every handle this device opened.
    CaptureStatistics PcapCounts() const {
        CaptureStatistics counts = m_closedHandles;
        pcap_stat stat{};
        if (m_bLive && m_pPcap && pcap_stats(m_pPcap, &stat) == 0) {
            counts.m_nBuffered += stat.ps_recv;
            counts.m_nNoRoom += stat.ps_drop;
            counts.m_nInterfaceDropped += stat.ps_ifdrop;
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
    static void OnLiveFrame(u_char* pUser, const pcap_pkthdr* pHeader, const u_char* pData);
};

void CPcapCaptureDevice::Impl::OnLiveFrame(u_char* pUser, const pcap_pkthdr* pHeader,
                                           const u_char* pData) {
    Impl* pImpl = reinterpret_cast<Impl*>(pUser);
    // Never more frames are taken than reads are armed.
    if (pImpl->m_reads.IsEmpty())
        return;
    const CaptureRead read = pImpl->m_reads.Front();
    pImpl->m_reads.PopFront();
    pImpl->Deliver(read, pData, pHeader->caplen);
}

// Takes frames from the capture buffer only as many as reads are armed:
// the others stay in the buffer, where the kernel keeps them until it is full.
void CPcapCaptureDevice::Impl::RunLive() {
    std::unique_lock lock(m_mutex);
    while (!m_bClosed) {
        if (!m_pPcap || m_reads.IsEmpty()) {
            m_bWaitingForReads = true;
            m_readsArmed.wait(lock,
                              [this] { return m_bClosed || (m_pPcap && !m_reads.IsEmpty()); });
            m_bWaitingForReads = false;
            continue;
        }
        const unsigned nGeneration = m_nGeneration;
        pollfd aPoll[2] = {{m_nWakeFd, POLLIN, 0}, {pcap_get_selectable_fd(m_pPcap), POLLIN, 0}};
        lock.unlock();
        const int nReady = poll(aPoll, 2, kPollTimeoutMs);
        if (nReady > 0 && (aPoll[0].revents & POLLIN)) {
            std::uint64_t nCount = 0;
            [[maybe_unused]] ssize_t n = read(m_nWakeFd, &nCount, sizeof(nCount));
        }
        lock.lock();
        // A handle reopened meanwhile is polled afresh on the next pass.
        if (m_bClosed || !m_pPcap || nGeneration != m_nGeneration)
            continue;
        if (nReady <= 0 || !(aPoll[1].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        const int nWanted = static_cast<int>(std::min<std::size_t>(m_reads.GetCount(), INT_MAX));
        const int nDispatched =
            pcap_dispatch(m_pPcap, nWanted, OnLiveFrame, reinterpret_cast<u_char*>(this));
        SignalBatch();
        if (nDispatched == PCAP_ERROR) {
            // An interface gone down keeps its descriptor ready: look again later.
            m_readsArmed.wait_for(lock, std::chrono::milliseconds(kPollTimeoutMs),
                                  [this] { return m_bClosed.load(); });
        }
    }
}

std::unique_ptr<CPcapCaptureDevice> CPcapCaptureDevice::OpenLive(BindKeyResolver fnResolve,
                                                                 CaptureOpenError& error,
                                                                 LiveCaptureOptions options) {
    // The capture itself opens at the bind request; find out now whether it may.
    int nSocket = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (nSocket < 0) {
        error = LiveOpenError(errno);
        return nullptr;
    }

    auto pImpl = std::make_unique<Impl>();
    pImpl->m_bLive = true;
    pImpl->m_fnResolve = std::move(fnResolve);
    pImpl->m_options = std::move(options);
    pImpl->m_nWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pImpl->m_nWakeFd < 0) {
        error = LiveOpenError(errno);
        close(nSocket);
        return nullptr;
    }
    std::unique_ptr<CPcapCaptureDevice> pDevice(new CPcapCaptureDevice(std::move(pImpl)));
    Impl* pRaw = pDevice->m_pImpl.get();
    // Closing a packet socket waits for the network's readers to pass (tens
    // of milliseconds), so the thread does it while the start goes on.
    pRaw->m_thread = std::thread([pRaw, nSocket] {
        close(nSocket);
        pRaw->RunLive();
    });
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
        if (strInterface.empty() || strInterface.size() >= IFNAMSIZ) {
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
            if (impl.m_bLive && impl.m_pPcap && bPromiscuous != bWasPromiscuous)
                dwError = impl.SetPromiscuous(bPromiscuous);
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
        statistics = impl.Statistics();
        bCaptured = impl.m_bCaptured;
        impl.CloseHandle();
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
