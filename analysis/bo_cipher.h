// The Back Orifice packet cipher: a linear congruential generator started
// from the key, whose yields are exclusive-ored into the packet bytes.
#pragma once

#include "platform/text/byte_reader.h"

#include <cstddef>
#include <cstdint>

namespace nivlor {

// Keys 0..65533 are the ones tried; 65534 and 65535 never are.
inline constexpr int kBoKeyCount = 65534;
// Magic, packet length, packet number and type byte.
inline constexpr int kBoHeaderSize = 17;
inline constexpr std::uint8_t kBoMagic[8] = {'*', '!', '*', 'Q', 'W', 'T', 'Y', '?'};

// The cipher bytes for one packet, in order; every packet starts again from the key.
class CBoKeyStream {
public:
    explicit CBoKeyStream(int nKey) : m_dwState(static_cast<std::uint32_t>(nKey)) {}

    std::uint8_t NextByte() {
        m_dwState = m_dwState * 214013u + 2531011u;
        return static_cast<std::uint8_t>((m_dwState >> 16) & 0x7FFF);
    }

private:
    std::uint32_t m_dwState;
};

// Enciphers or deciphers (the same operation) nLength bytes in place.
void ApplyBoCipher(std::uint8_t* pBytes, std::size_t nLength, int nKey);

// Eight bytes as one number, byte 0 lowest, the form the key search compares.
inline std::uint64_t BoPrefixFromBytes(const std::uint8_t* pFirstEight) {
    return CByteReader(pFirstEight, 8).Le64();
}

// The first eight bytes of any packet enciphered with nKey, as BoPrefixFromBytes gives them.
std::uint64_t BoMagicPrefix(int nKey);

} // namespace nivlor
