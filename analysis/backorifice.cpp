#include "analysis/backorifice.h"

#include "analysis/attack_report.h"
#include "analysis/backorifice_detail.h"
#include "analysis/bo_cipher.h"
#include "analysis/bo_key_table.h"
#include "analysis/counter_replies.h"
#include "analysis/reply_limiter.h"
#include "host/main_window_host.h"
#include "platform/text/byte_reader.h"

#include <atomic>
#include <cstring>

namespace nivlor {

namespace {

// The packet-length field is compared by its low byte only, so longer
// datagrams could never match it.
constexpr int kMaxBoDatagram = 255;

// Header offsets: the packet length (32 bits, least significant byte first)
// and the type byte.
constexpr std::size_t kLengthAt = 8;
constexpr std::size_t kTypeAt = 16;

constexpr std::uint8_t kTypeFlagReply = 0x40;
constexpr std::uint8_t kTypeIgnored = 0x13;

// The last intrusion reported: the remote client and the local server's port.
// Monitor thread only.
std::uint32_t g_dwIntrusionRemoteAddress = 0;
std::int32_t g_nIntrusionLocalPort = 0;

std::atomic<std::uint64_t> g_nKeySearches{0};

} // namespace

namespace detail {

std::uint64_t GetBoKeySearchCount() {
    return g_nKeySearches.load(std::memory_order_relaxed);
}

void ResetRememberedIntrusion() {
    g_dwIntrusionRemoteAddress = 0;
    g_nIntrusionLocalPort = 0;
}

} // namespace detail

int FindBoSeed(const std::uint8_t* pFirstEight) {
    return GetBoKeyTable().Find(BoPrefixFromBytes(pFirstEight));
}

bool IsOwnCounterReply(const std::uint8_t* pPacket, int nLength) {
    if (nLength < kBoHeaderSize)
        return false;
    CByteReader header(pPacket, static_cast<std::size_t>(nLength));
    if (header.U8At(kTypeAt) < kTypeFlagReply)
        return false;
    const std::size_t nDataLength = static_cast<std::size_t>(nLength - kBoHeaderSize);
    for (int nNumber = 1; nNumber <= kCounterReplyCount; ++nNumber) {
        const std::string_view strText = GetCounterReplyText(nNumber);
        if (strText.size() <= nDataLength &&
            std::memcmp(pPacket + kBoHeaderSize, strText.data(), strText.size()) == 0)
            return true;
    }
    return false;
}

void DetectBackOrifice(const DecodedPacket& packet, const MonitorSettings& settings,
                       IMainWindowHost& mainWindow) {
    // Later packets of a local server already reported go unsearched and unanswered.
    if (packet.m_dwDestinationAddress == g_dwIntrusionRemoteAddress &&
        packet.m_nSourcePort == g_nIntrusionLocalPort)
        return;
    const int nLength = packet.m_nDataLength;
    if (nLength < kBoHeaderSize || nLength > kMaxBoDatagram)
        return;

    g_nKeySearches.fetch_add(1, std::memory_order_relaxed);
    const int nKey = FindBoSeed(packet.m_abData);
    if (nKey < 0)
        return;
    std::uint8_t abPacket[kMaxBoDatagram];
    std::memcpy(abPacket, packet.m_abData, static_cast<std::size_t>(nLength));
    ApplyBoCipher(abPacket, static_cast<std::size_t>(nLength), nKey);
    CByteReader header(abPacket, static_cast<std::size_t>(nLength));

    if (header.U8At(kLengthAt) != nLength)
        return;
    if (IsOwnCounterReply(abPacket, nLength))
        return;
    const std::uint8_t byType = header.U8At(kTypeAt);
    if (byType == kTypeIgnored || (byType & kTypeFlagReply) != 0)
        return;

    // Sent by this computer: a Back Orifice server answers here.
    const bool bIntrusion = packet.m_nDirection == FrameDirection::FromHost;
    ShowAttack(AttackType::AttackBackOrifice, packet, IpProtocolKind::Udp, bIntrusion, mainWindow,
               nKey);
    if (bIntrusion) {
        g_dwIntrusionRemoteAddress = packet.m_dwDestinationAddress;
        g_nIntrusionLocalPort = packet.m_nSourcePort;
    }
    if (settings.m_nAnswerMode != 0)
        return;
    const std::uint32_t dwPeer =
        bIntrusion ? packet.m_dwDestinationAddress : packet.m_dwSourceAddress;
    const int nPeerPort = bIntrusion ? packet.m_nDestinationPort : packet.m_nSourcePort;
    // Reported above in every case; only the answer is bounded.
    if (!GetReplyLimiter().Allow(dwPeer, settings))
        return;
    SendCounterReplies(dwPeer, nPeerPort, nKey, mainWindow.GetLogWindow());
}

} // namespace nivlor
