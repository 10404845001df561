/*
 * Exclusive-ors packet bytes with a key's generator stream, and runs the same stream over the
 * magic to give the prefix the key table is searched by.
 */
#include "analysis/bo_cipher.h"

namespace nivlor {

void ApplyBoCipher(std::uint8_t* pBytes, std::size_t nLength, int nKey) {
    CBoKeyStream stream(nKey);
    for (std::size_t i = 0; i < nLength; ++i)
        pBytes[i] ^= stream.NextByte();
}

std::uint64_t BoMagicPrefix(int nKey) {
    std::uint8_t abPrefix[8];
    CBoKeyStream stream(nKey);
    for (int i = 0; i < 8; ++i)
        abPrefix[i] = kBoMagic[i] ^ stream.NextByte();
    return BoPrefixFromBytes(abPrefix);
}

} // namespace nivlor
