// Which Back Orifice key turns the magic into a given first eight bytes: the
// enciphered magic of every key, computed once, so that a datagram costs a
// few memory reads instead of a search through all keys.
#pragma once

#include <cstdint>
#include <vector>

namespace nivlor {

class CBoKeyTable {
public:
    // Enciphers the magic under every key 0..65533 (about half a million generator steps).
    CBoKeyTable();

    // The lowest key whose enciphered magic is qwPrefix (BoPrefixFromBytes form), or -1.
    // Reads only; safe from any number of threads once built.
    int Find(std::uint64_t qwPrefix) const;

private:
    static std::uint32_t HomeSlot(std::uint64_t qwPrefix);
    static std::uint32_t FilterBit(std::uint64_t qwPrefix);

    // One bit per hash of a prefix, set for every key's: almost every
    // datagram that is no Back Orifice packet is told by one read of this,
    // small enough to stay in the cache, without a look at the slots.
    std::vector<std::uint64_t> m_aqwFilter;
    // Open addressing with linear probing: each slot holds one key plus one,
    // 0 when free. A slot keeps no prefix: a candidate's is made again from
    // its key (eight generator steps), which costs less than the memory the
    // prefixes would take. Keys went in in increasing order, so a probe
    // meets equal prefixes lowest key first.
    std::vector<std::uint16_t> m_anSlots;
};

// The table of this process, built at the first call (thread-safe).
const CBoKeyTable& GetBoKeyTable();

// The reference the table answers for: tries keys 0..65533 in increasing order
// and returns the first under which the eight bytes decipher to the magic, or -1.
int FindBoKeyExhaustive(const std::uint8_t* pFirstEight);

} // namespace nivlor
