/*
 * Checks a cursor-based byte reader against one six-byte buffer. A table pairs each kind of read
 * with the value, failure mark and cursor position it must leave, and each row gets a fresh reader
 * so that no failure carries over into the next. A second test keeps one reader throughout and
 * shows that a failure outlives a later read that succeeds.
 */
#include "platform/text/byte_reader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace nivlor {
namespace {

// Every byte differs, so a wrong byte order or offset changes the value: the first two bytes must
// read as 0x0201 little-endian and 0x0102 big-endian.
constexpr std::array<std::uint8_t, 6> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

TEST(ByteReaderTest, ReadsInBothOrdersAndStopsAtTheEnd) {
    struct Case {
        const char* m_pszName;
        std::size_t m_nSkip; // bytes read at the cursor first
        std::function<std::uint64_t(CByteReader&)> m_fnRead;
        std::uint64_t m_nValue;
        bool m_bFailed;
        std::size_t m_nOffsetAfter;
    };
    const Case aCases[] = {
        {"byte", 0, [](CByteReader& r) { return r.U8(); }, 0x01, false, 1},
        {"little-endian 16", 0, [](CByteReader& r) { return r.Le16(); }, 0x0201, false, 2},
        {"big-endian 16", 0, [](CByteReader& r) { return r.Be16(); }, 0x0102, false, 2},
        {"little-endian 32", 0, [](CByteReader& r) { return r.Le32(); }, 0x04030201, false, 4},
        {"big-endian 32", 0, [](CByteReader& r) { return r.Be32(); }, 0x01020304, false, 4},
        {"at the cursor", 2, [](CByteReader& r) { return r.Le32(); }, 0x06050403, false, 6},
        {"the last whole unit", 4, [](CByteReader& r) { return r.Le16(); }, 0x0605, false, 6},
        // A read that does not fit reads nothing and leaves the cursor.
        {"half a unit left", 5, [](CByteReader& r) { return r.Le16(); }, 0, true, 5},
        {"nothing left", 6, [](CByteReader& r) { return r.U8(); }, 0, true, 6},
        {"longer than all", 0, [](CByteReader& r) { return r.Le64(); }, 0, true, 0},
        {"at an offset", 1, [](CByteReader& r) { return r.Be32At(2); }, 0x03040506, false, 1},
        {"at the last byte", 0, [](CByteReader& r) { return r.U8At(5); }, 0x06, false, 0},
        {"past the last byte", 0, [](CByteReader& r) { return r.U8At(6); }, 0, true, 0},
        {"straddling the end", 0, [](CByteReader& r) { return r.Le32At(3); }, 0, true, 0},
        {"an offset that would wrap", 0,
         [](CByteReader& r) { return r.Le16At(std::numeric_limits<std::size_t>::max()); }, 0, true,
         0},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        CByteReader reader(kBytes);
        for (std::size_t i = 0; i < testCase.m_nSkip; ++i)
            reader.U8();
        // The setup reads must all have fitted, or a failure seen below could be theirs.
        ASSERT_FALSE(reader.Failed());
        EXPECT_EQ(testCase.m_fnRead(reader), testCase.m_nValue);
        EXPECT_EQ(reader.Failed(), testCase.m_bFailed);
        EXPECT_EQ(reader.Offset(), testCase.m_nOffsetAfter);
        // Cursor and remainder must add up to the buffer: after five skipped bytes and a refused
        // Le16 the cursor is still 5 and one byte remains.
        EXPECT_EQ(reader.Remaining(), kBytes.size() - testCase.m_nOffsetAfter);
    }
}

// One check after a whole record: the mark stays through reads that fit.
TEST(ByteReaderTest, FailureStaysMarked) {
    CByteReader reader(kBytes);
    std::array<std::uint8_t, 4> abCopy = {0xEE, 0xEE, 0xEE, 0xEE};
    reader.Le32();
    // Le32 has taken four of the six bytes, so a copy of four no longer fits. It must not hand
    // over the two that are left, and Le16 still finds them afterwards.
    reader.Copy(abCopy);
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(abCopy, (std::array<std::uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(reader.Le16(), 0x0605);
    EXPECT_TRUE(reader.Failed());
}

} // namespace
} // namespace nivlor
