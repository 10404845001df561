/*
 * Walks the records of a capture file through one block of memory. Open checks the file header and
 * settles byte order and snapshot length; ReadNext then has Fill bring in a record header, and
 * after it the whole record, and hands out a pointer into the block instead of a copy. The unread
 * bytes lie between m_nStart and m_nEnd.
 */
#include "platform/net/pcap_file_reader.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr std::size_t kFileHeaderLength = 24;
constexpr std::size_t kRecordHeaderLength = 16;
// libpcap's largest record of an Ethernet capture.
constexpr std::uint32_t kMaxEthernetRecord = 262144;
// Large enough for any record this reader takes, and for thousands of small ones.
constexpr std::size_t kBlockLength = 1 << 20;
static_assert(kBlockLength >= 2 * (kRecordHeaderLength + kMaxEthernetRecord));

constexpr std::uint32_t kMicrosecondMagic = 0xa1b2c3d4;
constexpr std::uint32_t kNanosecondMagic = 0xa1b23c4d;

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t Be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[3]) | static_cast<std::uint32_t>(p[2]) << 8 |
           static_cast<std::uint32_t>(p[1]) << 16 | static_cast<std::uint32_t>(p[0]) << 24;
}

std::uint16_t Field16(const std::uint8_t* p, bool bSwapped) {
    return bSwapped ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
                    : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

// Reads until nLength bytes have come or the file ends; the count read, or
// -1 on a failure.
ssize_t ReadFully(int nFile, std::uint8_t* pBuffer, std::size_t nLength) {
    std::size_t nRead = 0;
    while (nRead < nLength) {
        const ssize_t n = read(nFile, pBuffer + nRead, nLength - nRead);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        nRead += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(nRead);
}

} // namespace

std::unique_ptr<CPcapFileReader> CPcapFileReader::Open(int nFile) {
    std::uint8_t abHeader[kFileHeaderLength];
    if (lseek(nFile, 0, SEEK_SET) != 0 ||
        ReadFully(nFile, abHeader, sizeof abHeader) != static_cast<ssize_t>(sizeof abHeader))
        return nullptr;
    // Swapped means big-endian in the file, whatever the machine: the bytes d4 c3 b2 a1 read as
    // the microsecond magic here and leave bSwapped false, while a1 b2 c3 d4 match only through
    // Be32 and set it.
    const std::uint32_t nMagic = Le32(abHeader);
    bool bSwapped = false;
    if (nMagic != kMicrosecondMagic && nMagic != kNanosecondMagic) {
        const std::uint32_t nOther = Be32(abHeader);
        if (nOther != kMicrosecondMagic && nOther != kNanosecondMagic)
            return nullptr; // pcapng and the modified formats are libpcap's
        bSwapped = true;
    }
    // Older versions keep caplen and len the other way round.
    if (Field16(abHeader + 4, bSwapped) != 2 || Field16(abHeader + 6, bSwapped) != 4)
        return nullptr;
    const std::uint32_t nSnapField = bSwapped ? Be32(abHeader + 16) : Le32(abHeader + 16);
    // As libpcap takes it: a length that is no positive int means the maximum.
    std::uint32_t nSnapLength = nSnapField == 0 || nSnapField > INT_MAX ? kMaxEthernetRecord
                                                                        : nSnapField;
    // A field of 0 or 0xffffffff has already become 262144, 1000000 is cut to that here, and 65535
    // stays.
    if (nSnapLength > kMaxEthernetRecord)
        nSnapLength = kMaxEthernetRecord;
    return std::unique_ptr<CPcapFileReader>(new CPcapFileReader(nFile, bSwapped, nSnapLength));
}

CPcapFileReader::CPcapFileReader(int nFile, bool bSwapped, std::uint32_t nSnapLength)
    : m_nFile(nFile), m_bSwapped(bSwapped), m_nSnapLength(nSnapLength),
      m_pBuffer(new std::uint8_t[kBlockLength]) {}

CPcapFileReader::~CPcapFileReader() = default;

std::uint32_t CPcapFileReader::Field32(const std::uint8_t* p) const {
    return m_bSwapped ? Be32(p) : Le32(p);
}

// Moving the rest to the front invalidates the frame pointer given out before. nWanted must fit
// the block; the largest request is 16 + 262144 = 262160 bytes. While fewer bytes than that are
// held there is room left to read into, so a count of 0 from ReadFully means the end of the file.
bool CPcapFileReader::Fill(std::size_t nWanted) {
    if (m_nEnd - m_nStart >= nWanted)
        return true;
    if (m_bEndOfFile)
        return false;
    // What is left moves to the front; the block then holds a whole record.
    const std::size_t nLeft = m_nEnd - m_nStart;
    std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_nStart, nLeft);
    m_nStart = 0;
    m_nEnd = nLeft;
    while (m_nEnd - m_nStart < nWanted) {
        const ssize_t nRead = ReadFully(m_nFile, m_pBuffer.get() + m_nEnd, kBlockLength - m_nEnd);
        if (nRead <= 0) {
            // Set on a failure too, so that no further read is tried; m_bReadFailed tells the two
            // apart.
            m_bEndOfFile = true;
            m_bReadFailed = nRead < 0;
            return false;
        }
        m_nEnd += static_cast<std::size_t>(nRead);
    }
    return true;
}

CPcapFileReader::Next CPcapFileReader::ReadNext(const std::uint8_t*& pFrame,
                                                std::uint32_t& nLength) {
    if (m_bDone)
        return m_nLast;
    auto finish = [this](Next nResult) {
        m_bDone = true;
        m_nLast = nResult;
        return nResult;
    };
    // A clean end has no bytes left over. With 1 to 15 bytes of a record header remaining, or
    // after a failed read, the result is Stopped.
    if (!Fill(kRecordHeaderLength))
        return finish(m_nEnd == m_nStart && !m_bReadFailed ? Next::End : Next::Stopped);
    // The captured length is at offset 8, after the two stamp fields. It is checked before Fill is
    // asked for that many bytes, which keeps the request within the block.
    const std::uint32_t nCaptured = Field32(m_pBuffer.get() + m_nStart + 8);
    if (nCaptured > m_nSnapLength)
        return finish(Next::Stopped);
    if (!Fill(kRecordHeaderLength + nCaptured))
        return finish(Next::Stopped);
    // The pointer is taken after the second Fill, which may have moved the record. m_nStart
    // advances only once the record is whole, so its header stays in the block until then.
    pFrame = m_pBuffer.get() + m_nStart + kRecordHeaderLength;
    nLength = nCaptured;
    m_nStart += kRecordHeaderLength + nCaptured;
    ++m_nRecords;
    return Next::Frame;
}

} // namespace nivlor
