// Unsigned integers kept as bytes in the formats this program reads: PE images,
// signature files, the capture device requests, REG_DWORD data, UTF-16LE
// text and the headers of captured frames. Least significant byte first
// (Le) or most significant first (Be), at a cursor that moves past what it
// read or at an offset from the start that leaves the cursor where it is.
//
// A read that would run past the end reads nothing, gives 0 and marks the
// reader failed; the mark stays, so a parser may read a whole record and ask
// once. Everything is inline: a read whose bounds the caller has already
// checked costs the loads alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace nivlor {

class CByteReader {
public:
    constexpr explicit CByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    constexpr CByteReader(const std::uint8_t* pBytes, std::size_t cbBytes)
        : m_bytes(pBytes, cbBytes) {}

    // At the cursor.
    constexpr std::uint8_t U8() { return Next<std::uint8_t, false>(); }
    constexpr std::uint16_t Le16() { return Next<std::uint16_t, false>(); }
    constexpr std::uint32_t Le32() { return Next<std::uint32_t, false>(); }
    constexpr std::uint64_t Le64() { return Next<std::uint64_t, false>(); }
    constexpr std::uint16_t Be16() { return Next<std::uint16_t, true>(); }
    constexpr std::uint32_t Be32() { return Next<std::uint32_t, true>(); }
    // Fills abOut from the cursor; on failure abOut is left as it was.
    constexpr void Copy(std::span<std::uint8_t> abOut) {
        if (!Fits(m_nCursor, abOut.size())) {
            m_bFailed = true;
            return;
        }
        for (std::size_t i = 0; i < abOut.size(); ++i)
            abOut[i] = m_bytes.data()[m_nCursor + i];
        m_nCursor += abOut.size();
    }

    // At nAt bytes from the start.
    constexpr std::uint8_t U8At(std::size_t nAt) { return At<std::uint8_t, false>(nAt); }
    constexpr std::uint16_t Le16At(std::size_t nAt) { return At<std::uint16_t, false>(nAt); }
    constexpr std::uint32_t Le32At(std::size_t nAt) { return At<std::uint32_t, false>(nAt); }
    constexpr std::uint16_t Be16At(std::size_t nAt) { return At<std::uint16_t, true>(nAt); }
    constexpr std::uint32_t Be32At(std::size_t nAt) { return At<std::uint32_t, true>(nAt); }

    // Whether any read so far ran past the end.
    constexpr bool Failed() const { return m_bFailed; }
    // The cursor, as an offset from the start.
    constexpr std::size_t Offset() const { return m_nCursor; }
    constexpr std::size_t Remaining() const { return m_bytes.size() - m_nCursor; }

private:
    // Written so that no sum can wrap, whatever nAt is.
    constexpr bool Fits(std::size_t nAt, std::size_t cbCount) const {
        return nAt <= m_bytes.size() && cbCount <= m_bytes.size() - nAt;
    }

    // Spelled out byte by byte, without a loop, so that the compiler merges
    // it into one load (and a byte swap for the other order).
    template <typename Integer, bool bBigEndian> constexpr Integer Load(std::size_t nAt) const {
        return Load<Integer, bBigEndian>(m_bytes.data() + nAt,
                                         std::make_index_sequence<sizeof(Integer)>());
    }
    template <typename Integer, bool bBigEndian, std::size_t... nByte>
    static constexpr Integer Load(const std::uint8_t* pBytes, std::index_sequence<nByte...>) {
        constexpr std::size_t nLast = sizeof(Integer) - 1;
        return static_cast<Integer>(
            ((Integer{pBytes[nByte]} << 8 * (bBigEndian ? nLast - nByte : nByte)) | ...));
    }

    template <typename Integer, bool bBigEndian> constexpr Integer At(std::size_t nAt) {
        if (!Fits(nAt, sizeof(Integer))) {
            m_bFailed = true;
            return 0;
        }
        return Load<Integer, bBigEndian>(nAt);
    }

    template <typename Integer, bool bBigEndian> constexpr Integer Next() {
        const std::size_t nAt = m_nCursor;
        if (!Fits(nAt, sizeof(Integer))) {
            m_bFailed = true;
            return 0;
        }
        m_nCursor += sizeof(Integer);
        return Load<Integer, bBigEndian>(nAt);
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_nCursor = 0;
    bool m_bFailed = false;
};

} // namespace nivlor
