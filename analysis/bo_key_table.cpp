#include "analysis/bo_key_table.h"

#include "analysis/bo_cipher.h"

namespace nivlor {

namespace {

// About one key per bucket.
constexpr int kBucketBits = 16;
constexpr std::uint32_t kBucketCount = 1u << kBucketBits;
// 128 KiB: about one prefix in sixteen that is no key's passes it.
constexpr int kFilterBits = 20;
constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ull;

} // namespace

std::uint32_t CBoKeyTable::Bucket(std::uint64_t qwPrefix) {
    // Multiplicative hashing: the top bits of the product depend on every prefix
    // bit, whatever patterns the generator leaves in single bytes.
    return static_cast<std::uint32_t>((qwPrefix * kGoldenRatio) >> (64 - kBucketBits));
}

std::uint32_t CBoKeyTable::FilterBit(std::uint64_t qwPrefix) {
    // The product's bits below the bucket's, so the two tests do not repeat each other.
    return static_cast<std::uint32_t>((qwPrefix * kGoldenRatio) >> (64 - kBucketBits - kFilterBits)) &
           ((1u << kFilterBits) - 1);
}

CBoKeyTable::CBoKeyTable()
    : m_aqwFilter((1u << kFilterBits) / 64, 0), m_anBucketStart(kBucketCount + 1, 0),
      m_aqwPrefix(kBoKeyCount), m_anKey(kBoKeyCount) {
    std::vector<std::uint64_t> aqwByKey(kBoKeyCount);
    for (int nKey = 0; nKey < kBoKeyCount; ++nKey) {
        aqwByKey[nKey] = BoMagicPrefix(nKey);
        ++m_anBucketStart[Bucket(aqwByKey[nKey]) + 1];
        const std::uint32_t nBit = FilterBit(aqwByKey[nKey]);
        m_aqwFilter[nBit / 64] |= std::uint64_t{1} << (nBit % 64);
    }
    for (std::uint32_t nBucket = 0; nBucket < kBucketCount; ++nBucket)
        m_anBucketStart[nBucket + 1] += m_anBucketStart[nBucket];
    // A counting sort in key order keeps each bucket's keys increasing.
    std::vector<std::uint32_t> anNext(m_anBucketStart.begin(), m_anBucketStart.end() - 1);
    for (int nKey = 0; nKey < kBoKeyCount; ++nKey) {
        const std::uint32_t nSlot = anNext[Bucket(aqwByKey[nKey])]++;
        m_aqwPrefix[nSlot] = aqwByKey[nKey];
        m_anKey[nSlot] = static_cast<std::uint16_t>(nKey);
    }
}

int CBoKeyTable::Find(std::uint64_t qwPrefix) const {
    const std::uint32_t nBit = FilterBit(qwPrefix);
    if ((m_aqwFilter[nBit / 64] & (std::uint64_t{1} << (nBit % 64))) == 0)
        return -1;
    const std::uint32_t nBucket = Bucket(qwPrefix);
    const std::uint32_t nEnd = m_anBucketStart[nBucket + 1];
    for (std::uint32_t nSlot = m_anBucketStart[nBucket]; nSlot < nEnd; ++nSlot) {
        if (m_aqwPrefix[nSlot] == qwPrefix)
            return m_anKey[nSlot];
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
