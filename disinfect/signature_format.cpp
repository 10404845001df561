#include "disinfect/signature_format.h"

#include "platform/text/little_endian.h"

#include <algorithm>

namespace nivlor {

namespace {

constexpr std::size_t kKindAt = 0;
constexpr std::size_t kFirstPatternAt = 4;
constexpr std::size_t kSecondPatternAt = 9;
constexpr std::size_t kUnusedAt = 14;
constexpr std::size_t kFirstOffsetAt = 16;
constexpr std::size_t kSecondOffsetAt = 20;

std::int32_t ReadInt32(const std::uint8_t* pb) {
    return static_cast<std::int32_t>(ReadLittleEndian32(pb));
}

void WriteInt32(std::int32_t nValue, std::string& strOut) {
    const auto dwValue = static_cast<std::uint32_t>(nValue);
    for (int nShift = 0; nShift < 32; nShift += 8)
        strOut.push_back(static_cast<char>((dwValue >> nShift) & 0xFF));
}

template <std::size_t N>
void ReadBytes(const std::uint8_t* pb, std::array<std::uint8_t, N>& abOut) {
    std::copy(pb, pb + N, abOut.begin());
}

template <std::size_t N>
void WriteBytes(const std::array<std::uint8_t, N>& abBytes, std::string& strOut) {
    strOut.append(reinterpret_cast<const char*>(abBytes.data()), N);
}

SignatureRecord ReadRecord(const std::uint8_t* pb) {
    SignatureRecord record;
    record.m_nKind = ReadInt32(pb + kKindAt);
    ReadBytes(pb + kFirstPatternAt, record.m_abFirstPattern);
    ReadBytes(pb + kSecondPatternAt, record.m_abSecondPattern);
    ReadBytes(pb + kUnusedAt, record.m_abUnused);
    record.m_nFirstOffset = ReadInt32(pb + kFirstOffsetAt);
    record.m_nSecondOffset = ReadInt32(pb + kSecondOffsetAt);
    return record;
}

} // namespace

bool ParseSignatureFile(std::string_view svFile, std::size_t nMaxRecords,
                        SignatureFileContents& contents) {
    contents = {};
    if (svFile.size() < kCountSize)
        return false;
    const auto* pbFile = reinterpret_cast<const std::uint8_t*>(svFile.data());
    contents.m_nCount = ReadInt32(pbFile);
    const std::size_t nWanted = std::min(
        static_cast<std::size_t>(std::max<std::int32_t>(contents.m_nCount, 0)), nMaxRecords);
    const std::size_t nPresent = (svFile.size() - kCountSize) / kRecordSize;
    const std::size_t nTaken = std::min(nWanted, nPresent);
    contents.m_aRecords.reserve(nTaken);
    for (std::size_t i = 0; i < nTaken; ++i)
        contents.m_aRecords.push_back(ReadRecord(pbFile + kCountSize + i * kRecordSize));
    contents.m_bTruncated = nTaken < nWanted;
    return true;
}

std::string FormatSignatureFile(const std::vector<SignatureRecord>& aRecords) {
    std::string strFile;
    strFile.reserve(kCountSize + aRecords.size() * kRecordSize);
    WriteInt32(static_cast<std::int32_t>(aRecords.size()), strFile);
    for (const SignatureRecord& record : aRecords) {
        WriteInt32(record.m_nKind, strFile);
        WriteBytes(record.m_abFirstPattern, strFile);
        WriteBytes(record.m_abSecondPattern, strFile);
        WriteBytes(record.m_abUnused, strFile);
        WriteInt32(record.m_nFirstOffset, strFile);
        WriteInt32(record.m_nSecondOffset, strFile);
    }
    return strFile;
}

const char* SignatureKindName(std::int32_t nKind) {
    switch (nKind) {
    case kKindNetBus1:
        return "NetBus 1.x";
    case kKindNetBus2Pro:
        return "NetBus 2.0 Pro";
    case kKindBackOrifice:
        return "Back Orifice";
    case kKindBackOrifice2000:
        return "Back Orifice 2000";
    default:
        return "";
    }
}

} // namespace nivlor
