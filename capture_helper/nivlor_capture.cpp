// nivlor-capture: the only program of Nivlor that may hold cap_net_raw and
// cap_net_admin. It opens one capture on one interface, gives up every
// capability and hands the frames and libpcap's counts to the program that
// started it, over the socket (descriptor 3) and the pipe (descriptor 4)
// it was given; the capture socket itself never leaves it. It links
// libpcap and the C library only, reads no environment variable and ends
// when the program ends or closes its end.
//
// nivlor-capture --interface NAME --promiscuous on|off --buffer-bytes N --snap-length N
#include "platform/net/capture_stream_format.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/if_packet.h>
#include <memory>
#include <net/if.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace nivlor::capture_stream;

constexpr int kBlockTimeoutMs = 20;    // as the program's own capture did
constexpr int kCountsIntervalMs = 100; // counts go out at most this often while they change
constexpr std::size_t kOutputBytes = 256 * 1024;

bool WriteAll(int nFd, const void* pData, std::size_t nLength) {
    const char* p = static_cast<const char*>(pData);
    while (nLength > 0) {
        const ssize_t n = write(nFd, p, nLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd wait{nFd, POLLOUT, 0};
            poll(&wait, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        p += n;
        nLength -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SendMessage(std::uint8_t nType, const void* pPayload, std::uint32_t nLength) {
    MessageHeader header{nType, {0, 0, 0}, nLength};
    return WriteAll(kHelperControlFd, &header, sizeof header) &&
           (nLength == 0 || WriteAll(kHelperControlFd, pPayload, nLength));
}

// The one line of reason the program shows; the helper ends with it.
[[noreturn]] void Fail(int nErrno, const std::string& strReason) {
    std::string strLine = strReason.substr(0, kMaxFailureText);
    std::vector<char> payload(sizeof(FailurePayload) + strLine.size());
    FailurePayload failure{static_cast<std::uint32_t>(nErrno)};
    std::memcpy(payload.data(), &failure, sizeof failure);
    std::memcpy(payload.data() + sizeof failure, strLine.data(), strLine.size());
    SendMessage(kFailure, payload.data(), static_cast<std::uint32_t>(payload.size()));
    _exit(1);
}

bool ParseCount(const char* psz, long long nMin, long long nMax, long long& nValue) {
    if (!psz || *psz < '0' || *psz > '9')
        return false;
    errno = 0;
    char* pEnd = nullptr;
    const long long n = std::strtoll(psz, &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || n < nMin || n > nMax)
        return false;
    nValue = n;
    return true;
}

// The text of a name that may hold anything, for the reason line.
std::string Shown(const std::string& strName) {
    std::string strShown;
    for (unsigned char c : strName.substr(0, 64)) {
        if (c < 0x20 || c == 0x7f) {
            char sz[8];
            std::snprintf(sz, sizeof sz, "\\x%02x", c);
            strShown += sz;
        } else {
            strShown += static_cast<char>(c);
        }
    }
    return "\"" + strShown + (strName.size() > 64 ? "...\"" : "\"");
}

// A name the kernel could take as an interface's, and one that exists;
// any other is no device (ENODEV), as the program's bind reports it.
void CheckInterfaceName(const std::string& strName) {
    if (strName.empty())
        Fail(ENODEV, "no interface name given");
    if (strName.size() >= IFNAMSIZ)
        Fail(ENODEV, "the interface name " + Shown(strName) + " is longer than " +
                         std::to_string(IFNAMSIZ - 1) + " characters");
    for (unsigned char c : strName)
        if (c == '/' || c < 0x21 || c == 0x7f)
            Fail(ENODEV, "the interface name " + Shown(strName) +
                             " holds a character no interface name has");
    bool bFound = false;
    if (struct if_nameindex* pNames = if_nameindex()) {
        for (struct if_nameindex* p = pNames; p->if_index != 0 || p->if_name; ++p)
            if (p->if_name && strName == p->if_name)
                bFound = true;
        if_freenameindex(pNames);
    }
    if (!bFound)
        Fail(ENODEV, "there is no network interface named " + Shown(strName));
}

int ErrnoOfActivate(int nResult) {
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

// Every capability goes: the bounding set (where the helper may change
// it), the ambient set, then effective, permitted and inheritable; no
// later exec can give one back. Fails unless none is left in effect.
void DropCapabilities() {
    // Installed set-user-id root (where the file system takes no
    // capabilities), the helper also gives the user's own ids back.
    const uid_t nUser = getuid();
    const gid_t nGroup = getgid();
    if (nGroup != getegid() && setresgid(nGroup, nGroup, nGroup) != 0)
        Fail(errno, std::string("cannot give up its group: ") + std::strerror(errno));
    if (nUser != geteuid() && setresuid(nUser, nUser, nUser) != 0)
        Fail(errno, std::string("cannot give up its user: ") + std::strerror(errno));
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    for (int nCap = 0; nCap <= 63; ++nCap)
        if (prctl(PR_CAPBSET_READ, nCap, 0, 0, 0) == 1)
            prctl(PR_CAPBSET_DROP, nCap, 0, 0, 0); // refused without CAP_SETPCAP; harmless
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capset, &header, data) != 0)
        Fail(errno, std::string("cannot give up its capabilities: ") + std::strerror(errno));
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        Fail(errno, std::string("cannot set no_new_privs: ") + std::strerror(errno));
    __user_cap_data_struct left[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, left) != 0 || left[0].effective || left[1].effective ||
        left[0].permitted || left[1].permitted)
        Fail(EPERM, "still holds a capability after giving them up");
}

struct Capture {
    pcap_t* m_pPcap = nullptr;
    std::string m_strInterface;
    // Left uninitialised: a page counts as resident only once a frame has used it.
    std::unique_ptr<unsigned char[]> m_output{new unsigned char[kOutputBytes]};
    std::size_t m_nStart = 0; // first byte not written to the pipe yet
    std::size_t m_nEnd = 0;
    std::uint32_t m_nSnapLength = 0;

    std::size_t Room() const { return kOutputBytes - m_nEnd; }
    std::size_t RecordRoom() const { return sizeof(MessageHeader) + m_nSnapLength; }

    static void OnFrame(u_char* pUser, const pcap_pkthdr* pHeader, const u_char* pData) {
        Capture& capture = *reinterpret_cast<Capture*>(pUser);
        const std::uint32_t nLength = std::min(pHeader->caplen, capture.m_nSnapLength);
        MessageHeader header{kFrame, {0, 0, 0}, nLength};
        std::memcpy(&capture.m_output[capture.m_nEnd], &header, sizeof header);
        std::memcpy(&capture.m_output[capture.m_nEnd + sizeof header], pData, nLength);
        capture.m_nEnd += sizeof header + nLength;
        // The frame after the next might not fit: stop there, it stays in the ring.
        if (capture.Room() < capture.RecordRoom())
            pcap_breakloop(capture.m_pPcap);
    }

    // Writes what the pipe takes now. False when the program has closed it.
    bool Flush() {
        while (m_nStart < m_nEnd) {
            const ssize_t n = write(kHelperFrameFd, &m_output[m_nStart], m_nEnd - m_nStart);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return true;
            if (n <= 0)
                return false;
            m_nStart += static_cast<std::size_t>(n);
        }
        m_nStart = m_nEnd = 0;
        return true;
    }

    CountsPayload Counts() const {
        pcap_stat stat{};
        CountsPayload counts{};
        if (pcap_stats(m_pPcap, &stat) == 0)
            counts = {stat.ps_recv, stat.ps_drop, stat.ps_ifdrop};
        return counts;
    }

    // Promiscuous mode asked for on the open capture socket, as libpcap asks
    // for it when it opens one: no second opening and no frame lost. It
    // needs no capability. 0 or the errno.
    int SetPromiscuous(bool bPromiscuous) const {
        packet_mreq request{};
        request.mr_ifindex = static_cast<int>(if_nametoindex(m_strInterface.c_str()));
        request.mr_type = PACKET_MR_PROMISC;
        if (request.mr_ifindex == 0)
            return errno;
        if (setsockopt(pcap_fileno(m_pPcap), SOL_PACKET,
                       bPromiscuous ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP, &request,
                       sizeof request) != 0)
            return errno;
        return 0;
    }
};

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// The program's requests, read whole from the control socket. False once
// it has closed its end or asked the helper to end.
bool ServeRequests(Capture& capture, std::vector<unsigned char>& pending) {
    unsigned char abRead[256];
    const ssize_t n = read(kHelperControlFd, abRead, sizeof abRead);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    pending.insert(pending.end(), abRead, abRead + n);
    while (pending.size() >= sizeof(MessageHeader)) {
        MessageHeader header;
        std::memcpy(&header, pending.data(), sizeof header);
        if (header.m_nLength > 64)
            Fail(EPROTO, "the program sent a request it does not know");
        if (pending.size() < sizeof header + header.m_nLength)
            break;
        ResultPayload value{0};
        if (header.m_nLength == sizeof value)
            std::memcpy(&value, pending.data() + sizeof header, sizeof value);
        pending.erase(pending.begin(),
                      pending.begin() + static_cast<long>(sizeof header + header.m_nLength));
        if (header.m_nType == kSetPromiscuous && header.m_nLength == sizeof value) {
            ResultPayload result{
                static_cast<std::uint32_t>(capture.SetPromiscuous(value.m_nValue))};
            SendMessage(kPromiscuousDone, &result, sizeof result);
        } else if (header.m_nType == kQuit) {
            return false;
        } else {
            Fail(EPROTO, "the program sent a request it does not know");
        }
    }
    return true;
}

void Run(Capture& capture) {
    std::vector<unsigned char> pending;
    CountsPayload sent{};
    long long nLastCounts = NowMs();
    for (;;) {
        const bool bRoom = capture.Room() >= capture.RecordRoom();
        pollfd aPoll[3] = {
            {kHelperControlFd, POLLIN, 0},
            {bRoom ? pcap_get_selectable_fd(capture.m_pPcap) : -1, POLLIN, 0},
            {capture.m_nEnd > capture.m_nStart ? kHelperFrameFd : -1, POLLOUT, 0},
        };
        const int nReady = poll(aPoll, 3, kCountsIntervalMs);
        if (nReady < 0 && errno != EINTR)
            Fail(errno, std::string("cannot wait for frames: ") + std::strerror(errno));
        if (aPoll[0].revents & (POLLIN | POLLHUP | POLLERR))
            if (!ServeRequests(capture, pending))
                break;
        if (bRoom && (aPoll[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            const int nDispatched = pcap_dispatch(capture.m_pPcap, -1, Capture::OnFrame,
                                                  reinterpret_cast<u_char*>(&capture));
            if (nDispatched == PCAP_ERROR)
                Fail(EIO, "capture on " + capture.m_strInterface +
                              " failed: " + pcap_geterr(capture.m_pPcap));
        }
        if (!capture.Flush())
            return; // the program is gone
        if (NowMs() - nLastCounts >= kCountsIntervalMs) {
            nLastCounts = NowMs();
            const CountsPayload counts = capture.Counts();
            if (std::memcmp(&counts, &sent, sizeof counts) != 0 &&
                !SendMessage(kCounts, &counts, sizeof counts))
                return;
            sent = counts;
        }
    }
    const CountsPayload counts = capture.Counts();
    SendMessage(kCounts, &counts, sizeof counts);
}

} // namespace

int main(int argc, char** argv) {
    // Whatever it was started with, the helper takes nothing from it.
    clearenv();
    // Ends with the thread that started it, the program's monitor thread,
    // which outlives the capture; the closed channels end it in any case.
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    signal(SIGPIPE, SIG_IGN);
    struct stat control {};
    struct stat frames {};
    if (fstat(kHelperControlFd, &control) != 0 || !S_ISSOCK(control.st_mode) ||
        fstat(kHelperFrameFd, &frames) != 0 || !S_ISFIFO(frames.st_mode)) {
        std::fputs("nivlor-capture: only Nivlor starts this program\n", stderr);
        return 2;
    }
    // A program that ended before the death signal was asked for has closed
    // its ends: the first read or write says so.
    fcntl(kHelperFrameFd, F_SETFL, fcntl(kHelperFrameFd, F_GETFL) | O_NONBLOCK);
    close_range(kHelperFrameFd + 1, ~0U, 0);

    std::string strInterface;
    int nPromiscuous = -1;
    long long nBufferBytes = -1;
    long long nSnapLength = -1;
    for (int i = 1; i < argc; i += 2) {
        const std::string strOption = argv[i];
        const char* pszValue = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!pszValue)
            Fail(EINVAL, "the option " + Shown(strOption) + " has no value");
        if (strOption == "--interface") {
            strInterface = pszValue;
        } else if (strOption == "--promiscuous" &&
                   (!std::strcmp(pszValue, "on") || !std::strcmp(pszValue, "off"))) {
            nPromiscuous = !std::strcmp(pszValue, "on");
        } else if (strOption == "--buffer-bytes" &&
                   ParseCount(pszValue, kMinBufferBytes, kMaxBufferBytes, nBufferBytes)) {
        } else if (strOption == "--snap-length" &&
                   ParseCount(pszValue, kMinSnapLength, kMaxFrameLength, nSnapLength)) {
        } else {
            Fail(EINVAL, "the option " + Shown(strOption) + " with " + Shown(pszValue) +
                             " is not one this program takes");
        }
    }
    if (nPromiscuous < 0 || nBufferBytes < 0 || nSnapLength < 0)
        Fail(EINVAL, "--promiscuous, --buffer-bytes and --snap-length must all be given");
    CheckInterfaceName(strInterface);

    char szError[PCAP_ERRBUF_SIZE] = {};
    Capture capture;
    capture.m_strInterface = strInterface;
    capture.m_nSnapLength = static_cast<std::uint32_t>(nSnapLength);
    capture.m_pPcap = pcap_create(strInterface.c_str(), szError);
    if (!capture.m_pPcap)
        Fail(ENOMEM, "cannot capture on " + strInterface + ": " + szError);
    pcap_set_snaplen(capture.m_pPcap, static_cast<int>(nSnapLength));
    pcap_set_promisc(capture.m_pPcap, nPromiscuous);
    // Not immediate mode: the ring then packs frames by their length
    // instead of giving each a slot for the longest; a block waits at most
    // kBlockTimeoutMs.
    pcap_set_buffer_size(capture.m_pPcap, static_cast<int>(nBufferBytes));
    pcap_set_timeout(capture.m_pPcap, kBlockTimeoutMs);
    const int nResult = pcap_activate(capture.m_pPcap);
    if (nResult < 0) {
        const int nErrno = ErrnoOfActivate(nResult);
        std::string strWords = pcap_geterr(capture.m_pPcap);
        if (nErrno == EPERM)
            strWords = "nivlor-capture runs neither as root nor with cap_net_raw and cap_net_admin";
        Fail(nErrno, "cannot capture on " + strInterface + ": " + strWords);
    }
    if (pcap_datalink(capture.m_pPcap) != DLT_EN10MB)
        Fail(EINVAL, strInterface + " is no Ethernet interface");
    if (pcap_setnonblock(capture.m_pPcap, 1, szError) != 0 ||
        pcap_get_selectable_fd(capture.m_pPcap) < 0)
        Fail(EIO, "cannot capture on " + strInterface + ": " + szError);

    DropCapabilities();
    if (!SendMessage(kReady, nullptr, 0))
        return 1;
    Run(capture);
    pcap_close(capture.m_pPcap);
    return 0;
}
