/*
 * Turns the text of a kernel socket table into one record for each line that parses, dropping the
 * others without an error. The text is cut into lines, and small readers each take one piece off
 * the front of the same view, so they must be called in the order of the columns. A reader that
 * meets something else returns false, which gives up that line alone.
 */
#include "platform/proc/proc_net_table.h"

#include "platform/text/hex_digit.h"

#include <cstring>

namespace nivlor {

namespace {

// Reads exactly nDigits hexadecimal digits at the front of svText.
bool TakeHex(std::string_view& svText, std::size_t nDigits, std::uint32_t& nValue) {
    if (svText.size() < nDigits)
        return false;
    nValue = 0;
    for (std::size_t nAt = 0; nAt < nDigits; ++nAt) {
        int nDigit = HexDigit(svText[nAt]);
        if (nDigit < 0)
            return false;
        // Eight digits just fill the 32 bits; a ninth would push the first one out.
        nValue = nValue * 16 + static_cast<std::uint32_t>(nDigit);
    }
    svText.remove_prefix(nDigits);
    return true;
}

bool TakeChar(std::string_view& svText, char ch) {
    if (svText.empty() || svText.front() != ch)
        return false;
    svText.remove_prefix(1);
    return true;
}

void SkipBlanks(std::string_view& svText) {
    while (!svText.empty() && svText.front() == ' ')
        svText.remove_prefix(1);
}

// "0100007F:0050". The kernel prints the address as the 32-bit value it
// holds in network order, so that value's bytes in memory are the address.
bool TakeEndpoint(std::string_view& svText, std::array<BYTE, 4>& abAddress, std::uint16_t& nPort) {
    std::uint32_t nAddress = 0;
    std::uint32_t nPortValue = 0;
    if (!TakeHex(svText, 8, nAddress) || !TakeChar(svText, ':') || !TakeHex(svText, 4, nPortValue))
        return false;
    // Copied without a byte swap: on a little-endian machine 0100007F lies in memory as 7F 00 00
    // 01, which is 127.0.0.1. The port is printed as a plain number, so 0050 is 80.
    std::memcpy(abAddress.data(), &nAddress, 4);
    nPort = static_cast<std::uint16_t>(nPortValue);
    return true;
}

// "   3: 0100007F:0050 00000000:0000 0A ..."
bool ParseSocketLine(std::string_view svLine, ProcNetSocket& socket) {
    SkipBlanks(svLine);
    std::size_t nDigits = 0;
    while (nDigits < svLine.size() && svLine[nDigits] >= '0' && svLine[nDigits] <= '9')
        ++nDigits;
    // The heading starts with a word instead of a slot number and drops out here.
    if (nDigits == 0)
        return false;
    svLine.remove_prefix(nDigits);
    if (!TakeChar(svLine, ':'))
        return false;
    SkipBlanks(svLine);
    if (!TakeEndpoint(svLine, socket.m_abLocalAddress, socket.m_nLocalPort) ||
        !TakeChar(svLine, ' '))
        return false;
    SkipBlanks(svLine);
    if (!TakeEndpoint(svLine, socket.m_abRemoteAddress, socket.m_nRemotePort) ||
        !TakeChar(svLine, ' '))
        return false;
    SkipBlanks(svLine);
    std::uint32_t nState = 0;
    if (!TakeHex(svLine, 2, nState) || (!svLine.empty() && svLine.front() != ' '))
        return false;
    socket.m_nKernelState = static_cast<int>(nState);
    return true;
}

} // namespace

std::vector<ProcNetSocket> ParseProcNetTable(std::string_view svText) {
    std::vector<ProcNetSocket> aSockets;
    while (!svText.empty()) {
        std::size_t nEnd = svText.find('\n');
        std::string_view svLine = svText.substr(0, nEnd);
        // Without a last newline nEnd is npos, and npos + 1 would wrap to 0, remove nothing and
        // loop forever.
        svText.remove_prefix(nEnd == std::string_view::npos ? svText.size() : nEnd + 1);
        ProcNetSocket socket;
        if (ParseSocketLine(svLine, socket))
            aSockets.push_back(socket);
    }
    return aSockets;
}

} // namespace nivlor
