// The records of a classic pcap file (version 2.4, microsecond or
// nanosecond stamps, either byte order), read from its descriptor in large
// blocks so that a frame costs no system call and no stdio copy. It reads
// only what it is sure of: a record that is cut short, longer than the
// file's snapshot length or the Ethernet maximum, or a file of another
// format stops it with Stopped, and the caller leaves the rest of the file
// to libpcap, whose words then say what is wrong at that very record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace nivlor {

class CPcapFileReader {
public:
    enum class Next {
        Frame,   // a record was read
        End,     // the file ended after a whole record (or after the header)
        Stopped, // a record this reader leaves to libpcap, or a read that failed
    };

    // Reads the header from nFile (at its start; the descriptor stays the
    // caller's). nullptr when the file is not one this reader takes, which
    // is no error of the file: libpcap is then to read it all.
    static std::unique_ptr<CPcapFileReader> Open(int nFile);
    ~CPcapFileReader();
    CPcapFileReader(const CPcapFileReader&) = delete;
    CPcapFileReader& operator=(const CPcapFileReader&) = delete;

    // The next record: on Frame, pFrame points at its captured bytes, valid
    // until the next call. Once End or Stopped, it stays so.
    Next ReadNext(const std::uint8_t*& pFrame, std::uint32_t& nLength);
    // Records read so far.
    std::uint64_t RecordsRead() const { return m_nRecords; }

private:
    CPcapFileReader(int nFile, bool bSwapped, std::uint32_t nSnapLength);
    // Makes at least nWanted bytes lie from m_nStart on; false at the end of
    // the file or a read failure.
    bool Fill(std::size_t nWanted);
    std::uint32_t Field32(const std::uint8_t* p) const;

    int m_nFile;
    bool m_bSwapped;
    std::uint32_t m_nSnapLength;
    std::unique_ptr<std::uint8_t[]> m_pBuffer;
    std::size_t m_nStart = 0; // first byte not read yet
    std::size_t m_nEnd = 0;   // one past the last byte in the buffer
    bool m_bEndOfFile = false;
    bool m_bReadFailed = false;
    bool m_bDone = false;
    Next m_nLast = Next::Frame;
    std::uint64_t m_nRecords = 0;
};

} // namespace nivlor
