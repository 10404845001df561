// Signature files read from disk and matched against real files.
#include "disinfect/signature_file.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;

// The examined file: 100 bytes, byte i holding i, so the pattern at any
// offset is known.
constexpr int kExaminedSize = 100;

// Gives the five bytes the examined file holds from nOffset on, so PatternAt(7) is 7, 8, 9, 10, 11
// and matches at offset 7. PatternAt(-1) begins with 0xFF, as the cast wraps.
SignaturePattern PatternAt(int nOffset) {
    SignaturePattern abPattern{};
    for (std::size_t i = 0; i < abPattern.size(); ++i)
        abPattern[i] = static_cast<std::uint8_t>(nOffset + i);
    return abPattern;
}

// Builds a record that matches the examined file by construction, as each pattern is what the file
// holds at its offset. This is true only for offsets 0 to 95, where five bytes still fit into the
// 100.
SignatureRecord Record(std::int32_t nKind, int nFirst, int nSecond) {
    SignatureRecord record;
    record.m_nKind = nKind;
    record.m_nFirstOffset = nFirst;
    record.m_nSecondOffset = nSecond;
    record.m_abFirstPattern = PatternAt(nFirst);
    record.m_abSecondPattern = PatternAt(nSecond);
    return record;
}

// A record whose second pattern is not in the examined file.
SignatureRecord SecondMissing(std::int32_t nKind, int nFirst, int nSecond) {
    SignatureRecord record = Record(nKind, nFirst, nSecond);
    // Flipping all bits turns 10 into 245, a value beyond the file's 0 to 99, so the comparison at
    // the second offset must fail while the first still succeeds.
    record.m_abSecondPattern[0] ^= 0xFF;
    return record;
}

class SignatureFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = m_registry.Folder();
        m_examined = m_folder / "examined.exe";
        // The stream closes when SetUp returns, so the bytes are written out before a test body
        // opens the file.
        std::ofstream file(m_examined, std::ios::binary);
        for (int i = 0; i < kExaminedSize; ++i)
            file.put(static_cast<char>(i));
    }
    fs::path WriteFile(const std::string& strName, const std::string& strBytes) {
        const fs::path path = m_folder / strName;
        // The unnamed stream is destroyed, and so flushed, at the end of this statement; the path
        // can be loaded as soon as it is returned. An existing file of that name is replaced.
        std::ofstream(path, std::ios::binary) << strBytes;
        return path;
    }

    test::TempRegistry m_registry;
    test::CScriptedPrompts m_prompts;
    fs::path m_folder, m_examined;
};

TEST_F(SignatureFileTest, RecordsMatchKindByKindBothPatternsAtTheirOffsets) {
    struct Case {
        const char* m_pszName;
        std::string m_strFile;
        int m_nLoaded;
        std::vector<std::int32_t> m_anMatching;    // kinds that match
        std::vector<std::int32_t> m_anNotMatching; // kinds that do not
    };
    auto File = [](const std::vector<SignatureRecord>& aRecords) {
        return FormatSignatureFile(aRecords);
    };
    // A file whose count says more than it holds: the last record cut short.
    std::string strTruncated =
        File({SecondMissing(2, 0, 10), Record(0, 20, 30), Record(1, 40, 50)});
    // Ten bytes fewer leave the third record, the one of kind 1, incomplete, while the two before
    // it stay whole.
    strTruncated.resize(strTruncated.size() - 10);
    strTruncated[0] = 3;
    // Sixty records: the fiftieth, the only one of kind 1, is beyond the table.
    std::vector<SignatureRecord> aSixty(60, SecondMissing(2, 0, 10));
    // Index 48 is the forty-ninth record, the last that fits, so kind 0 must match while kind 1 at
    // index 49 must not.
    aSixty[48] = Record(0, 1, 2);
    aSixty[49] = Record(1, 1, 2);
    std::string strNegative = File({Record(0, 0, 10)});
    // Four bytes of 0xFF read as the signed count -1.
    strNegative.replace(0, 4, "\xFF\xFF\xFF\xFF", 4);

    // The loaded number counts the records read, not those a search can reach: with the kind 5
    // record in front both are loaded, yet kind 0 behind it is not found. A pattern at offset 96
    // would need bytes 96 to 100, one past the last; at 95 it ends on byte 99.
    const Case aCases[] = {
        {"kinds 2 and 0", File({Record(2, 0, 10), Record(0, 20, 30)}), 2, {0, 2}, {1, 4}},
        {"a stored end marker ends the table",
         File({Record(5, 0, 10), Record(0, 20, 30)}),
         2,
         {},
         {0, 5}},
        {"first pattern there, second not: the next record is tried",
         File({SecondMissing(0, 0, 10), Record(0, 20, 30)}),
         2,
         {0},
         {}},
        {"first pattern there, second not, no other record",
         File({SecondMissing(0, 0, 10)}),
         1,
         {},
         {0}},
        {"offset 96 of a 100-byte file is too near its end", File({Record(0, 10, 96)}), 1, {}, {0}},
        {"offset 95 holds the last five bytes", File({Record(0, 95, 10)}), 1, {0}, {}},
        {"a negative offset", File({Record(0, -1, 10)}), 1, {}, {0}},
        {"count 0", File({}), 0, {}, {0, 1, 2, 4, 5}},
        {"a negative count", strNegative, 0, {}, {0}},
        {"a truncated record is left out", strTruncated, 2, {0}, {1, 2}},
        {"more than 49 records: the first 49", File(aSixty), 49, {0}, {1}},
        {"bytes after the last record are ignored",
         File({Record(4, 0, 10)}) + "trailing",
         1,
         {4},
         {}},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        const fs::path signatures = WriteFile("TEST.SIG", testCase.m_strFile);
        // A new table for each case, since a Load that fails can leave earlier records in place.
        CSignatureFile table(m_prompts);
        EXPECT_EQ(table.Load(signatures.string()), testCase.m_nLoaded);
        for (std::int32_t nKind : testCase.m_anMatching)
            EXPECT_TRUE(table.Matches(m_examined.string(), nKind)) << "kind " << nKind;
        for (std::int32_t nKind : testCase.m_anNotMatching)
            EXPECT_FALSE(table.Matches(m_examined.string(), nKind)) << "kind " << nKind;
    }
    EXPECT_TRUE(m_prompts.Shown().empty());
}

TEST_F(SignatureFileTest, MissingFileIsReportedAndMatchesNothing) {
    CSignatureFile table(m_prompts);
    EXPECT_EQ(table.Load("BO2K.SIG"), 0);
    EXPECT_FALSE(table.Matches(m_examined.string(), kKindBackOrifice2000));
    const std::vector<test::ShownMessage> shown = m_prompts.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_strText, "Error opening signature file: BO2K.SIG");
    EXPECT_EQ(shown[0].m_strCaption, "Error");
    EXPECT_EQ(shown[0].m_nIcon, MessageIcon::Stop);
    EXPECT_EQ(shown[0].m_nButtons, MessageButtons::Ok);
}

// Zero from Load does not mean an empty table: three bytes are too few for the count, so the kind
// 0 record of the first file must still match.
TEST_F(SignatureFileTest, AFileWithoutAWholeCountLeavesTheTableAsItWas) {
    CSignatureFile table(m_prompts);
    ASSERT_EQ(table.Load(WriteFile("GOOD.SIG", FormatSignatureFile({Record(0, 0, 10)})).string()),
              1);
    // The length is given because the text holds zero bytes; as a plain C string it would end
    // after its first byte.
    EXPECT_EQ(table.Load(WriteFile("SHORT.SIG", std::string("\x01\x00\x00", 3)).string()), 0);
    EXPECT_TRUE(table.Matches(m_examined.string(), 0));
}

TEST_F(SignatureFileTest, OnlyRegularFilesAreCompared) {
    // Zeros would match /dev/zero if it were read, so a false there shows that the kind of file
    // decides.
    const SignaturePattern abZeros{};
    // A FIFO without a writer: opening it to read could wait for good. If it
    // does, a writer comes after the bound, so that the test ends and fails.
    const fs::path fifo = m_folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::mutex mutex;
    std::condition_variable done;
    bool bDone = false;
    std::atomic<bool> bHadToUnblock{false};
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate is checked under the mutex before waiting, so an early notification is not
        // lost. False means that ten seconds passed without bDone.
        if (!done.wait_for(lock, std::chrono::seconds(10), [&] { return bDone; })) {
            bHadToUnblock = true;
            // With O_NONBLOCK this open fails at once if no reader is there, so the watchdog
            // cannot hang. If CompareAt is stuck in its open, the writer releases it and the close
            // gives it the end of the file.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
    });
    const bool bFifoMatched = CSignatureFile::CompareAt(fifo.string(), 0, abZeros);
    {
        std::lock_guard lock(mutex);
        bDone = true;
    }
    done.notify_one();
    watchdog.join();
    EXPECT_FALSE(bFifoMatched);
    EXPECT_FALSE(bHadToUnblock) << "opening the FIFO waited for a writer";

    // /dev/zero holds zeros everywhere, yet is no program file.
    EXPECT_FALSE(CSignatureFile::CompareAt("/dev/zero", 0, abZeros));
    EXPECT_FALSE(CSignatureFile::CompareAt(m_folder.string(), 0, abZeros));
    EXPECT_FALSE(CSignatureFile::CompareAt((m_folder / "missing").string(), 0, abZeros));
    // The counterpart: a regular file with the right bytes does match, so the refusals above do
    // not come from a comparison that fails for everything.
    EXPECT_TRUE(CSignatureFile::CompareAt(m_examined.string(), 7, PatternAt(7)));
}

} // namespace
} // namespace nivlor
