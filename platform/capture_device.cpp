#include "platform/capture_device.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <linux/if_ether.h>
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
constexpr auto kEndOfInputRepeat = std::chrono::milliseconds(50);
constexpr int kPollTimeoutMs = 100;
// Frames taken from libpcap per wake-up, so Close is never kept waiting long.
constexpr int kFramesPerDispatch = 64;
// From a file the thread reads ahead into a ring of this many frames, so a
// receiver that keeps up finds a frame at hand for every read and neither
// thread waits on the other.
constexpr size_t kFileStagedFrames = 1024;
// Frames read ahead are handed over in groups this large, so reads that
// wait for the ring are served soon.
constexpr size_t kFileStagePublish = 32;
// The thread sleeps while the ring has less room than this, so it keeps
// reading while the receiver takes frames instead of catching up later.
constexpr size_t kFileRefillRoom = 64;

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

// What an errno of opening a device stands for.
struct ErrnoMeaning {
    int m_nErrno;
    CaptureFailure m_nFailure;
    DWORD m_dwSystemError;
};

constexpr ErrnoMeaning kLiveOpenMeanings[] = {
    {EPERM, CaptureFailure::NotPermitted, ERROR_ACCESS_DENIED},
    {EACCES, CaptureFailure::NotPermitted, ERROR_ACCESS_DENIED},
    {EAFNOSUPPORT, CaptureFailure::NotSupported, ERROR_NOT_SUPPORTED}, // no packet sockets
};
constexpr ErrnoMeaning kFileOpenMeanings[] = {
    {ENOENT, CaptureFailure::FileNotFound, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, CaptureFailure::FileNotFound, ERROR_PATH_NOT_FOUND},
    {EISDIR, CaptureFailure::FileIsDirectory, ERROR_ACCESS_DENIED}, // as CreateFile of a folder
    {EACCES, CaptureFailure::FileUnreadable, ERROR_ACCESS_DENIED},
    {EPERM, CaptureFailure::FileUnreadable, ERROR_ACCESS_DENIED},
};
constexpr ErrnoMeaning kResourceMeanings[] = {
    {ENOMEM, CaptureFailure::OutOfResources, ERROR_NOT_ENOUGH_MEMORY},
    {ENOBUFS, CaptureFailure::OutOfResources, ERROR_NOT_ENOUGH_MEMORY},
    {EMFILE, CaptureFailure::OutOfResources, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, CaptureFailure::OutOfResources, ERROR_TOO_MANY_OPEN_FILES},
};

const ErrnoMeaning* FindMeaning(int nErrno, std::span<const ErrnoMeaning> meanings) {
    auto it = std::find_if(meanings.begin(), meanings.end(), [nErrno](const ErrnoMeaning& meaning) {
        return meaning.m_nErrno == nErrno;
    });
    return it == meanings.end() ? nullptr : &*it;
}

// The kind and Win32 number of an open that failed with nErrno: the only
// place where the device turns an errno into either.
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
        error.m_dwSystemError = pMeaning->m_dwSystemError;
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

DWORD ReadLe32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
           static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

void WriteLe32(BYTE* p, DWORD dw) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(dw >> (8 * i));
}

// Takes the lock that the file thread and the receiver share for short
// spells; waiting a little before sleeping saves the wake-up on both sides.
void LockBriefly(std::unique_lock<std::mutex>& lock) {
    for (int i = 0; i < 200; ++i) {
        if (lock.try_lock())
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    lock.lock();
}

// An armed read request.
struct PendingRead {
    BYTE* m_pBuffer = nullptr;
    DWORD m_dwSize = 0;
    CaptureOverlapped* m_pOverlapped = nullptr;
};

void Complete(CaptureOverlapped& overlapped, DWORD dwStatus, DWORD dwBytes) {
    overlapped.m_dwBytesTransferred = dwBytes;
    overlapped.m_dwStatus = dwStatus;
    if (overlapped.m_pEvent)
        overlapped.m_pEvent->Set();
}

} // namespace

struct CPcapCaptureDevice::Impl {
    bool m_bLive = false;
    BindKeyResolver m_fnResolve;
    std::string m_strAdapterName; // live: the bound interface; file: its base name
    std::array<BYTE, 6> m_abFileMac{};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    pcap_t* m_pPcap = nullptr;
    unsigned m_nGeneration = 0; // changes whenever m_pPcap does
    // Changed under m_mutex; the file thread also looks without it while it
    // copies frames.
    std::atomic<bool> m_bClosed{false};
    DWORD m_dwPacketFilter = 0;

    // Armed reads, oldest first: a ring that only grows, so arming a read allocates nothing.
    std::vector<PendingRead> m_reads = std::vector<PendingRead>(64);
    size_t m_nFirstRead = 0;
    size_t m_nReadCount = 0;

    // From a file: the records that carried a frame and have not been armed again.
    std::vector<CaptureOverlapped*> m_carried;
    // From a file: frames read ahead, oldest first. The file thread fills
    // the free slots after the last without the lock.
    struct StagedFrame {
        DWORD m_dwLength = 0;
        BYTE m_abData[kMaxCapturedFrameLength];
    };
    std::vector<StagedFrame> m_staged;
    size_t m_nFirstStaged = 0;
    size_t m_nStagedCount = 0;
    bool m_bEndOfFile = false; // nothing more to read ahead
    // The file thread sleeps on m_changed and wants to hear of a change.
    bool m_bFileThreadWaiting = false;
    std::atomic<bool> m_bEndOfInput{false};
    std::function<void()> m_fnEndOfInput;

    CaptureStatistics m_statistics;
    std::uint64_t m_nPcapDroppedBefore = 0; // of handles closed already

    int m_nWakeFd = -1;
    std::thread m_thread;

    ~Impl() {
        if (m_pPcap)
            pcap_close(m_pPcap);
        if (m_nWakeFd >= 0)
            close(m_nWakeFd);
    }

    void Wake() {
        m_changed.notify_all();
        if (m_nWakeFd >= 0) {
            std::uint64_t nOne = 1;
            [[maybe_unused]] ssize_t n = write(m_nWakeFd, &nOne, sizeof(nOne));
        }
    }

    // m_mutex held.
    void MakeRoomForRead() {
        if (m_nReadCount < m_reads.size())
            return;
        std::vector<PendingRead> grown(m_reads.size() * 2);
        for (size_t i = 0; i < m_nReadCount; ++i)
            grown[i] = m_reads[(m_nFirstRead + i) % m_reads.size()];
        m_reads.swap(grown);
        m_nFirstRead = 0;
    }

    // m_mutex held.
    void PushRead(const PendingRead& read) {
        MakeRoomForRead();
        m_reads[(m_nFirstRead + m_nReadCount) % m_reads.size()] = read;
        ++m_nReadCount;
    }

    // m_mutex held.
    PendingRead PopRead() {
        PendingRead read = m_reads[m_nFirstRead];
        m_nFirstRead = (m_nFirstRead + 1) % m_reads.size();
        --m_nReadCount;
        return read;
    }

    // m_mutex held. Whether the file thread has work: room to read ahead
    // into, a read waiting for the ring, or the end to report.
    bool FileWorkWaiting() const {
        if (m_bEndOfFile)
            return m_nStagedCount == 0 && m_carried.empty();
        return m_nStagedCount + kFileRefillRoom <= kFileStagedFrames;
    }

    // m_mutex held by lock; released while the callback runs.
    void ReportEndOfInput(std::unique_lock<std::mutex>& lock) {
        m_bEndOfInput = true;
        std::function<void()> fnEndOfInput = m_fnEndOfInput;
        lock.unlock();
        if (fnEndOfInput)
            fnEndOfInput();
        lock.lock();
    }

    // m_mutex held. Completes the oldest armed read, or the record given,
    // with the oldest frame read ahead.
    void CompleteFromStage(const PendingRead& read) {
        StagedFrame& frame = m_staged[m_nFirstStaged];
        m_nFirstStaged = (m_nFirstStaged + 1) % m_staged.size();
        --m_nStagedCount;
        DWORD dwCount = std::min(frame.m_dwLength, read.m_dwSize);
        std::memcpy(read.m_pBuffer, frame.m_abData, dwCount);
        m_carried.push_back(read.m_pOverlapped);
        ++m_statistics.m_nDelivered;
        Complete(*read.m_pOverlapped, ERROR_SUCCESS, dwCount);
    }

    void RemoveCarried(CaptureOverlapped* pOverlapped) {
        auto it = std::find(m_carried.begin(), m_carried.end(), pOverlapped);
        if (it != m_carried.end())
            m_carried.erase(it);
    }

    // m_mutex held. Completes the oldest armed read with the frame; false
    // when no read is armed.
    bool DeliverFrame(const BYTE* pFrame, DWORD dwLength) {
        if (m_nReadCount == 0)
            return false;
        PendingRead read = PopRead();
        DWORD dwCount =
            std::min<DWORD>({dwLength, read.m_dwSize, static_cast<DWORD>(kMaxCapturedFrameLength)});
        std::memcpy(read.m_pBuffer, pFrame, dwCount);
        if (!m_bLive)
            m_carried.push_back(read.m_pOverlapped);
        ++m_statistics.m_nDelivered;
        Complete(*read.m_pOverlapped, ERROR_SUCCESS, dwCount);
        return true;
    }

    // m_mutex held. Opens the bound interface; 0 or the errno of the failure.
    DWORD OpenInterface(bool bPromiscuous) {
        char szError[PCAP_ERRBUF_SIZE] = {};
        pcap_t* pPcap = pcap_create(m_strAdapterName.c_str(), szError);
        if (!pPcap)
            return ENOMEM;
        pcap_set_snaplen(pPcap, kMaxCapturedFrameLength);
        pcap_set_promisc(pPcap, bPromiscuous ? 1 : 0);
        pcap_set_immediate_mode(pPcap, 1);
        pcap_set_timeout(pPcap, kPollTimeoutMs);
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
        ++m_nGeneration;
        Wake();
        return 0;
    }

    // m_mutex held.
    void CloseHandle() {
        if (!m_pPcap)
            return;
        if (m_bLive)
            m_nPcapDroppedBefore += PcapDropped();
        pcap_close(m_pPcap);
        m_pPcap = nullptr;
        ++m_nGeneration;
    }

    // m_mutex held.
    std::uint64_t PcapDropped() const {
        pcap_stat stat{};
        if (!m_pPcap || pcap_stats(m_pPcap, &stat) != 0)
            return 0;
        return static_cast<std::uint64_t>(stat.ps_drop) + stat.ps_ifdrop;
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

    void RunFile();
    void RunLive();
    static void OnLiveFrame(u_char* pUser, const pcap_pkthdr* pHeader, const u_char* pData);
};

// Frames are read ahead into the ring without the lock; reads armed while
// a frame is at hand complete inside DeviceIoControl, the others here as
// soon as frames come, always oldest first.
void CPcapCaptureDevice::Impl::RunFile() {
    std::unique_lock lock(m_mutex);
    while (!m_bClosed) {
        while (m_nReadCount > 0 && m_nStagedCount > 0)
            CompleteFromStage(PopRead());
        if (m_bEndOfFile && m_nStagedCount == 0 && m_carried.empty()) {
            // Repeated, so a receive loop that starts after the first report
            // still sees it; the first may have come from the read that
            // handed back the last frame.
            if (m_bEndOfInput)
                m_changed.wait_for(lock, kEndOfInputRepeat, [this] { return m_bClosed.load(); });
            if (!m_bClosed)
                ReportEndOfInput(lock);
            continue;
        }
        if (m_bEndOfFile || m_nStagedCount + kFileRefillRoom > kFileStagedFrames) {
            m_bFileThreadWaiting = true;
            m_changed.wait_for(lock, kEndOfInputRepeat,
                               [this] { return m_bClosed || FileWorkWaiting(); });
            m_bFileThreadWaiting = false;
            continue;
        }

        // The slots after the last staged frame are this thread's until it
        // counts them in.
        const size_t nRoom = kFileStagedFrames - m_nStagedCount;
        size_t nSlot = (m_nFirstStaged + m_nStagedCount) % kFileStagedFrames;
        pcap_t* pPcap = m_pPcap;
        lock.unlock();
        size_t nFilled = 0;
        size_t nPublished = 0;
        bool bEnd = false;
        while (nFilled < nRoom && !m_bClosed.load(std::memory_order_relaxed)) {
            pcap_pkthdr* pHeader = nullptr;
            const u_char* pData = nullptr;
            if (pcap_next_ex(pPcap, &pHeader, &pData) != 1) {
                bEnd = true; // the end, or a file cut short: no more frames either way
                break;
            }
            StagedFrame& frame = m_staged[nSlot];
            frame.m_dwLength =
                std::min<DWORD>(pHeader->caplen, static_cast<DWORD>(kMaxCapturedFrameLength));
            std::memcpy(frame.m_abData, pData, frame.m_dwLength);
            nSlot = (nSlot + 1) % kFileStagedFrames;
            ++nFilled;
            if (nFilled - nPublished == kFileStagePublish && nFilled < nRoom) {
                LockBriefly(lock);
                m_nStagedCount += nFilled - nPublished;
                nPublished = nFilled;
                while (m_nReadCount > 0 && m_nStagedCount > 0)
                    CompleteFromStage(PopRead());
                lock.unlock();
            }
        }
        LockBriefly(lock);
        m_nStagedCount += nFilled - nPublished;
        if (bEnd)
            m_bEndOfFile = true;
    }
}

void CPcapCaptureDevice::Impl::OnLiveFrame(u_char* pUser, const pcap_pkthdr* pHeader,
                                           const u_char* pData) {
    Impl* pImpl = reinterpret_cast<Impl*>(pUser);
    // As the driver does: a frame that finds no armed read is lost.
    if (!pImpl->DeliverFrame(pData, pHeader->caplen))
        ++pImpl->m_statistics.m_nNoRequest;
}

void CPcapCaptureDevice::Impl::RunLive() {
    std::unique_lock lock(m_mutex);
    while (!m_bClosed) {
        unsigned nGeneration = m_nGeneration;
        pollfd aPoll[2] = {{m_nWakeFd, POLLIN, 0}, {-1, POLLIN, 0}};
        if (m_pPcap)
            aPoll[1].fd = pcap_get_selectable_fd(m_pPcap);
        lock.unlock();
        int nReady = poll(aPoll, aPoll[1].fd >= 0 ? 2 : 1, kPollTimeoutMs);
        if (nReady > 0 && (aPoll[0].revents & POLLIN)) {
            std::uint64_t nCount = 0;
            [[maybe_unused]] ssize_t n = read(m_nWakeFd, &nCount, sizeof(nCount));
        }
        lock.lock();
        // A handle reopened meanwhile is polled afresh on the next pass.
        if (m_bClosed || !m_pPcap || nGeneration != m_nGeneration)
            continue;
        if (nReady > 0 && (aPoll[1].revents & (POLLIN | POLLERR | POLLHUP)))
            pcap_dispatch(m_pPcap, kFramesPerDispatch, OnLiveFrame,
                          reinterpret_cast<u_char*>(this));
    }
}

std::unique_ptr<CPcapCaptureDevice> CPcapCaptureDevice::OpenLive(BindKeyResolver fnResolve,
                                                                 CaptureOpenError& error) {
    // The capture itself opens at the bind request; find out now whether it may.
    int nSocket = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (nSocket < 0) {
        error = LiveOpenError(errno);
        return nullptr;
    }
    close(nSocket);

    auto pImpl = std::make_unique<Impl>();
    pImpl->m_bLive = true;
    pImpl->m_fnResolve = std::move(fnResolve);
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
    int nFile = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (nFile < 0) {
        error = FileOpenError(strPath, errno);
        return nullptr;
    }
    struct stat info {};
    bool bDirectory = fstat(nFile, &info) == 0 && S_ISDIR(info.st_mode);
    close(nFile);
    if (bDirectory) {
        error = FileOpenError(strPath, EISDIR);
        return nullptr;
    }

    char szError[PCAP_ERRBUF_SIZE] = {};
    pcap_t* pPcap = pcap_open_offline(strPath.c_str(), szError);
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
    pImpl->m_staged.resize(kFileStagedFrames);
    pImpl->m_abFileMac = macAddress;
    size_t nSlash = strPath.find_last_of('/');
    pImpl->m_strAdapterName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    std::unique_ptr<CPcapCaptureDevice> pDevice(new CPcapCaptureDevice(std::move(pImpl)));
    Impl* pRaw = pDevice->m_pImpl.get();
    pRaw->m_thread = std::thread([pRaw] { pRaw->RunFile(); });
    return pDevice;
}

CPcapCaptureDevice::CPcapCaptureDevice(std::unique_ptr<Impl> pImpl) : m_pImpl(std::move(pImpl)) {}

CPcapCaptureDevice::~CPcapCaptureDevice() {
    Close();
}

DWORD CPcapCaptureDevice::DeviceIoControl(DWORD dwCode, void* pBuffer, DWORD dwSize,
                                          DWORD& dwBytesReturned, CaptureOverlapped& overlapped) {
    Impl& impl = *m_pImpl;
    BYTE* pBytes = static_cast<BYTE*>(pBuffer);
    std::unique_lock lock(impl.m_mutex, std::defer_lock);
    LockBriefly(lock);
    if (overlapped.m_pEvent)
        overlapped.m_pEvent->Reset();
    overlapped.Clear();
    if (impl.m_bClosed || (pBytes == nullptr && dwSize != 0))
        return ERROR_INVALID_FUNCTION;

    if (dwCode == IOCTL_PROTOCOL_READ) {
        if (dwSize == 0)
            return ERROR_INSUFFICIENT_BUFFER;
        // The block is armed again, so the frame it carried has been handled.
        impl.RemoveCarried(&overlapped);
        overlapped.m_dwStatus = ERROR_IO_PENDING;
        // A frame read ahead goes to the read at once unless an older read
        // waits for it; the read still reports pending, its record and event tell.
        if (impl.m_nReadCount == 0 && impl.m_nStagedCount > 0)
            impl.CompleteFromStage({pBytes, dwSize, &overlapped});
        else
            impl.PushRead({pBytes, dwSize, &overlapped});
        // Only the file thread sleeps on reads; a live frame finds the armed
        // reads when it comes.
        // The last frame handed back: told at once, so a receiver that is
        // about to wait sees the end before it does.
        if (!impl.m_bLive && impl.m_bEndOfFile && impl.m_nStagedCount == 0 &&
            impl.m_carried.empty() && !impl.m_bEndOfInput) {
            impl.ReportEndOfInput(lock);
            return ERROR_IO_PENDING;
        }
        if (impl.m_bFileThreadWaiting && impl.FileWorkWaiting()) {
            impl.m_bFileThreadWaiting = false;
            lock.unlock();
            impl.m_changed.notify_one();
        }
        return ERROR_IO_PENDING;
    }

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
        dwError = impl.OpenInterface(false);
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
        DWORD dwOid = ReadLe32(pBytes);
        BYTE* pValue = pBytes + kOidHeaderLength;
        DWORD dwRoom = dwSize - kOidHeaderLength;
        bool b8023 = dwOid >= OID_802_3_PERMANENT_ADDRESS;
        if (dwCode == IOCTL_PROTOCOL_SET_OID) {
            if (dwOid != OID_GEN_CURRENT_PACKET_FILTER) {
                dwError = ERROR_NOT_SUPPORTED;
                break;
            }
            DWORD dwFilter = ReadLe32(pValue);
            bool bPromiscuous = (dwFilter & NDIS_PACKET_TYPE_PROMISCUOUS) != 0;
            bool bWasPromiscuous = (impl.m_dwPacketFilter & NDIS_PACKET_TYPE_PROMISCUOUS) != 0;
            // libpcap sets promiscuous mode only when it opens the capture.
            if (impl.m_bLive && impl.m_pPcap && bPromiscuous != bWasPromiscuous)
                dwError = impl.OpenInterface(bPromiscuous);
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

void CPcapCaptureDevice::Close() {
    Impl& impl = *m_pImpl;
    {
        std::lock_guard lock(impl.m_mutex);
        if (!impl.m_bClosed) {
            impl.m_bClosed = true;
            for (size_t i = 0; i < impl.m_nReadCount; ++i) {
                PendingRead& read = impl.m_reads[(impl.m_nFirstRead + i) % impl.m_reads.size()];
                Complete(*read.m_pOverlapped, ERROR_OPERATION_ABORTED, 0);
            }
            impl.m_nReadCount = 0;
            impl.m_carried.clear();
            impl.Wake();
        }
    }
    if (impl.m_thread.joinable() && impl.m_thread.get_id() != std::this_thread::get_id())
        impl.m_thread.join();
    std::lock_guard lock(impl.m_mutex);
    impl.CloseHandle();
}

void CPcapCaptureDevice::SetEndOfInputCallback(std::function<void()> fnEndOfInput) {
    std::lock_guard lock(m_pImpl->m_mutex);
    m_pImpl->m_fnEndOfInput = std::move(fnEndOfInput);
}

bool CPcapCaptureDevice::IsEndOfInput() const {
    return m_pImpl->m_bEndOfInput;
}

CaptureStatistics CPcapCaptureDevice::GetStatistics() const {
    std::lock_guard lock(m_pImpl->m_mutex);
    CaptureStatistics statistics = m_pImpl->m_statistics;
    statistics.m_nPcapDropped = m_pImpl->m_nPcapDroppedBefore + m_pImpl->PcapDropped();
    return statistics;
}

} // namespace nivlor
