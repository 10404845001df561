#include "analysis/dispatch.h"

#include "analysis/backorifice.h"
#include "analysis/decode.h"
#include "analysis/netbus.h"
#include "analysis/port_scan.h"
#include "settings/profile.h"
#include "settings/profile_list.h"
#include "settings/settings.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <string>

namespace nivlor {

std::atomic<std::uint32_t> g_nTotalPacketsProcessed{0};

namespace {

static_assert(kSafePortCount <= kMaxSafePorts, "every stored safe port must fit the snapshot");

// Guards g_settings: a reload must never interleave with a copy.
std::mutex g_settingsMutex;
MonitorSettings g_settings;

// Leading decimal digits; 0 when there are none. Saturates instead of overflowing.
std::int32_t PlainDecimal(const std::string& strText) {
    std::int64_t nValue = 0;
    for (char ch : strText) {
        if (ch < '0' || ch > '9')
            break;
        nValue = nValue * 10 + (ch - '0');
        if (nValue > INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<std::int32_t>(nValue);
}

} // namespace

void DispatchFrame(const std::uint8_t* pFrame, int nLength, IMainWindowHost& mainWindow) {
    g_nTotalPacketsProcessed.fetch_add(1, std::memory_order_relaxed);

    const std::optional<EthernetView> ethernet = DecodeEthernet(pFrame, nLength);
    if (!ethernet || ethernet->m_nKind != EtherKind::Ip)
        return;
    // Traffic between other stations, seen in promiscuous mode, is not ours to judge.
    if (ethernet->m_nDirection == FrameDirection::Other)
        return;
    const std::optional<IpView> ip = DecodeIp(*ethernet);
    if (!ip)
        return;

    switch (ip->m_nProtocol) {
    case IpProtocolKind::Tcp:
        if (const std::optional<DecodedPacket> segment = DecodeTcp(*ip)) {
            GetPortScanDetector().CheckSegment(*segment, mainWindow);
            HandleNetBusSegment(*segment, mainWindow);
        }
        break;
    case IpProtocolKind::Udp:
        if (const std::optional<DecodedPacket> datagram = DecodeUdp(*ip))
            HandleBackOrificePacket(*datagram, GetMonitorSettings(false), mainWindow);
        break;
    case IpProtocolKind::Icmp:
    case IpProtocolKind::Other:
        break;
    }
}

MonitorSettings GetMonitorSettings(bool bReload) {
    if (bReload) {
        // The profile is read before the lock is taken, so a slow registry
        // never holds up the monitor thread's copies.
        const int nAnswerMode =
            GetProfileInt(kSectionAdvanced, kKeyAnswerMode, kDefaultAnswerModeMonitorLoader);
        CProfileList safePorts(kSectionSafeports, kSafePortKeyFormat, kSafePortCount);
        safePorts.Load();
        std::int32_t anSafePorts[kMaxSafePorts + 1] = {};
        int nCount = 0;
        for (const std::string& strPort : safePorts.GetEntries()) {
            if (strPort.empty())
                break;
            anSafePorts[nCount++] = PlainDecimal(strPort);
        }
        anSafePorts[nCount] = 0;

        std::lock_guard lock(g_settingsMutex);
        // Values other than 0, 1 and 2 keep the mode in force.
        if (nAnswerMode >= 0 && nAnswerMode <= 2)
            g_settings.m_nAnswerMode = nAnswerMode;
        std::copy(std::begin(anSafePorts), std::end(anSafePorts), g_settings.m_anSafePorts);
        return g_settings;
    }
    std::lock_guard lock(g_settingsMutex);
    return g_settings;
}

} // namespace nivlor
