#include "analysis/bo_key_table.h"

#include "analysis/bo_cipher.h"

namespace nivlor {

namespace {

// Twice the keys, so the table is at most half full and probe runs stay short.
constexpr int kSlotBits = 17;
constexpr std::uint32_t kSlotCount = 1u << kSlotBits;
static_assert(kSlotCount >= 2 * kBoKeyCount);
// 128 KiB: about one prefix in sixteen that is no key's passes it.
constexpr int kFilterBits = 20;
constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ull;

// Whether nKey's enciphered magic is the eight bytes of qwPrefix; stops at
// the first byte that differs, which for a wrong key is almost always the first.
bool KeyMakesPrefix(int nKey, std::uint64_t qwPrefix) {
    CBoKeyStream stream(nKey);
    for (int i = 0; i < 8; ++i) {
        const auto byByte = static_cast<std::uint8_t>(qwPrefix >> (8 * i));
        if (static_cast<std::uint8_t>(kBoMagic[i] ^ stream.NextByte()) != byByte)
            return false;
    }
    return true;
}

} // namespace

std::uint32_t CBoKeyTable::HomeSlot(std::uint64_t qwPrefix) {
    // Multiplicative hashing: the top bits of the product depend on every prefix
    // bit, whatever patterns the generator leaves in single bytes.
    return static_cast<std::uint32_t>((qwPrefix * kGoldenRatio) >> (64 - kSlotBits));
}

std::uint32_t CBoKeyTable::FilterBit(std::uint64_t qwPrefix) {
    // The product's bits below the slot's, so the two tests do not repeat each other.
    return static_cast<std::uint32_t>((qwPrefix * kGoldenRatio) >> (64 - kSlotBits - kFilterBits)) &
           ((1u << kFilterBits) - 1);
}

CBoKeyTable::CBoKeyTable() : m_aqwFilter((1u << kFilterBits) / 64, 0), m_anSlots(kSlotCount, 0) {
    for (int nKey = 0; nKey < kBoKeyCount; ++nKey) {
        const std::uint64_t qwPrefix = BoMagicPrefix(nKey);
        const std::uint32_t nBit = FilterBit(qwPrefix);
        m_aqwFilter[nBit / 64] |= std::uint64_t{1} << (nBit % 64);
        std::uint32_t nSlot = HomeSlot(qwPrefix);
        while (m_anSlots[nSlot] != 0)
            nSlot = (nSlot + 1) & (kSlotCount - 1);
        m_anSlots[nSlot] = static_cast<std::uint16_t>(nKey + 1);
    }
}

int CBoKeyTable::Find(std::uint64_t qwPrefix) const {
    const std::uint32_t nBit = FilterBit(qwPrefix);
    if ((m_aqwFilter[nBit / 64] & (std::uint64_t{1} << (nBit % 64))) == 0)
        return -1;
    for (std::uint32_t nSlot = HomeSlot(qwPrefix); m_anSlots[nSlot] != 0;
         nSlot = (nSlot + 1) & (kSlotCount - 1)) {
        const int nKey = m_anSlots[nSlot] - 1;
        if (KeyMakesPrefix(nKey, qwPrefix))
            return nKey;
    }
    return -1;
}

const CBoKeyTable& GetBoKeyTable() {
    static const CBoKeyTable table;
    return table;
}

int FindBoKeyExhaustive(const std::uint8_t* pFirstEight) {
    for (int nKey = 0; nKey < kBoKeyCount; ++nKey) {
        CBoKeyStream stream(nKey);
        int i = 0;
        while (i < 8 && (kBoMagic[i] ^ stream.NextByte()) == pFirstEight[i])
            ++i;
        if (i == 8)
            return nKey;
    }
    return -1;
}

} // namespace nivlor
