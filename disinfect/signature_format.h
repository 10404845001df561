// The signature file format, shared by the trojan removal and nivlor-sig: a
// 32-bit little-endian signed record count, then that many 24-byte records;
// further bytes are ignored.
//
// Record: kind (int32), first pattern (5 bytes), second pattern (5 bytes),
// two unused bytes, first offset (int32), second offset (int32). A file is
// trojan kind by kind: both patterns must stand at their offsets of a
// program file for the record to match it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nivlor {

inline constexpr std::int32_t kKindNetBus1 = 0;
inline constexpr std::int32_t kKindNetBus2Pro = 1;
inline constexpr std::int32_t kKindBackOrifice = 2;
inline constexpr std::int32_t kKindBackOrifice2000 = 4;
// Ends the signature table; a stored record of this kind ends it early.
inline constexpr std::int32_t kKindEndMarker = 5;

inline constexpr std::size_t kPatternSize = 5;
inline constexpr std::size_t kCountSize = 4;
inline constexpr std::size_t kRecordSize = 24;

using SignaturePattern = std::array<std::uint8_t, kPatternSize>;

struct SignatureRecord {
    std::int32_t m_nKind = kKindEndMarker;
    SignaturePattern m_abFirstPattern{};
    SignaturePattern m_abSecondPattern{};
    std::array<std::uint8_t, 2> m_abUnused{};
    std::int32_t m_nFirstOffset = 0;
    std::int32_t m_nSecondOffset = 0;

    bool operator==(const SignatureRecord&) const = default;
};

struct SignatureFileContents {
    std::int32_t m_nCount = 0; // as the file states it
    // The whole records that follow the count, at most as many as it states
    // and as the reader asked for.
    std::vector<SignatureRecord> m_aRecords;
    // The file ends before the last record the count (within the reader's
    // limit) announces.
    bool m_bTruncated = false;
};

// Reads svFile, taking at most nMaxRecords records. False when it is shorter
// than the count.
bool ParseSignatureFile(std::string_view svFile, std::size_t nMaxRecords,
                        SignatureFileContents& contents);

// The file of these records, the count first.
std::string FormatSignatureFile(const std::vector<SignatureRecord>& aRecords);

// The name of a trojan kind ("NetBus 2.0 Pro"), or empty for a kind that names none.
const char* SignatureKindName(std::int32_t nKind);

} // namespace nivlor
