/*
 * Converts between the bytes of a signature file and its records. ParseSignatureFile reads the
 * count and then as many whole records as the count, the caller's limit and the data allow;
 * FormatSignatureFile writes the same layout back. ReadRecord and the loop in FormatSignatureFile
 * must keep the same field order, or written files would read back wrongly.
 */
#include "disinfect/signature_format.h"

#include "platform/text/byte_reader.h"

#include <algorithm>

namespace nivlor {

namespace {

std::int32_t ReadInt32(CByteReader& reader) {
    return static_cast<std::int32_t>(reader.Le32());
}

// Lowest byte first, whatever the machine's own order: 300 gives 2C 01 00 00. The unsigned copy
// keeps the shifts well defined for negative values.
void WriteInt32(std::int32_t nValue, std::string& strOut) {
    const auto dwValue = static_cast<std::uint32_t>(nValue);
    for (int nShift = 0; nShift < 32; nShift += 8)
        strOut.push_back(static_cast<char>((dwValue >> nShift) & 0xFF));
}

template <std::size_t N>
void WriteBytes(const std::array<std::uint8_t, N>& abBytes, std::string& strOut) {
    strOut.append(reinterpret_cast<const char*>(abBytes.data()), N);
}

// The fields in their order in the record; the caller has checked that a
// whole record is left.
SignatureRecord ReadRecord(CByteReader& reader) {
    // Ties the fields read below to the record size that ParseSignatureFile divides by: 4 + 10 + 2
    // + 4 + 4 = 24.
    static_assert(kRecordSize == 4 + 2 * kPatternSize + 2 + 4 + 4);
    SignatureRecord record;
    record.m_nKind = ReadInt32(reader);
    reader.Copy(record.m_abFirstPattern);
    reader.Copy(record.m_abSecondPattern);
    reader.Copy(record.m_abUnused);
    record.m_nFirstOffset = ReadInt32(reader);
    record.m_nSecondOffset = ReadInt32(reader);
    return record;
}

} // namespace

bool ParseSignatureFile(std::string_view svFile, std::size_t nMaxRecords,
                        SignatureFileContents& contents) {
    // Cleared first, so a failed read leaves no records of an earlier one.
    contents = {};
    CByteReader file(reinterpret_cast<const std::uint8_t*>(svFile.data()), svFile.size());
    const std::int32_t nCount = ReadInt32(file);
    if (file.Failed())
        return false;
    contents.m_nCount = nCount;
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // number.
    const std::size_t nWanted =
        std::min(static_cast<std::size_t>(std::max<std::int32_t>(nCount, 0)), nMaxRecords);
    // Whole records only: a count of 12 followed by 250 bytes gives 10 records, leaves 10 bytes
    // unread and is marked truncated.
    const std::size_t nPresent = file.Remaining() / kRecordSize;
    const std::size_t nTaken = std::min(nWanted, nPresent);
    contents.m_aRecords.reserve(nTaken);
    for (std::size_t i = 0; i < nTaken; ++i)
        contents.m_aRecords.push_back(ReadRecord(file));
    // Measured against the limited number: a count of 60 with a limit of 49 and 49 records present
    // is not truncated, though m_nCount still says 60.
    contents.m_bTruncated = nTaken < nWanted;
    return true;
}

std::string FormatSignatureFile(const std::vector<SignatureRecord>& aRecords) {
    std::string strFile;
    strFile.reserve(kCountSize + aRecords.size() * kRecordSize);
    WriteInt32(static_cast<std::int32_t>(aRecords.size()), strFile);
    // The unused bytes are written as they were read, and no end marker is added, since the count
    // alone tells where the records end.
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
