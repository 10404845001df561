/*
 * Builds three numbered packets in the Back Orifice layout, enciphers each with the peer's key and
 * sends them through one UDP socket. The text picked for a number decides the packet's size, which
 * goes into the header. Enciphering comes last and covers header and text alike, so the same key
 * turns the whole packet back.
 */
#include "analysis/counter_replies.h"

#include "analysis/bo_cipher.h"
#include "settings/product_info.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace nivlor {

namespace {

// Type bytes of replies 1, 2 and 3.
constexpr std::uint8_t kReplyTypes[kCounterReplyCount] = {0x84, 0xC4, 0x44};

// Writes the low byte first whatever the host's byte order: 55 becomes 37 00 00 00 in hex.
void PutLittleEndian32(std::uint8_t* pOut, std::uint32_t dwValue) {
    for (int i = 0; i < 4; ++i)
        pOut[i] = static_cast<std::uint8_t>(dwValue >> (8 * i));
}

} // namespace

std::string_view GetCounterReplyText(int nNumber) {
    // Static because the returned view points into it; a local string would leave that view
    // dangling.
    static const std::string strWebText = std::string(GetProductWebAddress()) + " ";
    switch (nNumber) {
    case 1:
        return "This host is under NIVLOR protection";
    case 2:
        return "Your IP and Internet provider were detected";
    case 3:
        return strWebText;
    default:
        return {};
    }
}

std::vector<std::uint8_t> BuildCounterReply(int nNumber) {
    if (nNumber < 1 || nNumber > kCounterReplyCount)
        return {};
    const std::string_view strText = GetCounterReplyText(nNumber);
    // The zero fill supplies the two closing bytes, which nothing below overwrites. Reply 1 has 36
    // characters, so its packet is 17 + 36 + 2 = 55 bytes.
    std::vector<std::uint8_t> abPacket(kBoHeaderSize + strText.size() + 2, 0);
    std::copy(std::begin(kBoMagic), std::end(kBoMagic), abPacket.begin());
    PutLittleEndian32(&abPacket[8], static_cast<std::uint32_t>(abPacket.size()));
    PutLittleEndian32(&abPacket[12], static_cast<std::uint32_t>(nNumber));
    abPacket[16] = kReplyTypes[nNumber - 1];
    std::copy(strText.begin(), strText.end(), abPacket.begin() + kBoHeaderSize);
    return abPacket;
}

void SendCounterReplies(std::uint32_t dwRemoteAddress, int nRemotePort, int nKey,
                        ILogWindow& logWindow) {
    // Not bound: all three leave from the one port the system picks at the first send.
    // When the socket cannot be made, each send below fails on the invalid handle
    // and is reported like any other failed send.
    const int nSocket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(nRemotePort));
    // Already in network byte order, so unlike the port it must not be swapped.
    remote.sin_addr.s_addr = dwRemoteAddress;

    for (int nNumber = 1; nNumber <= kCounterReplyCount; ++nNumber) {
        std::vector<std::uint8_t> abPacket = BuildCounterReply(nNumber);
        ApplyBoCipher(abPacket.data(), abPacket.size(), nKey);
        if (sendto(nSocket, abPacket.data(), abPacket.size(), 0,
                   reinterpret_cast<const sockaddr*>(&remote), sizeof remote) < 0) {
            // A failed send is logged and the loop goes on to the remaining replies.
            char szLine[64];
            std::snprintf(szLine, sizeof szLine, "Error sending response. Error # %i", errno);
            logWindow.AppendLine(szLine);
        }
    }
    if (nSocket >= 0)
        close(nSocket);
}

} // namespace nivlor
