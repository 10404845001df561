// nivlor.log's bound on real files in a folder of the test's own: when the
// file is renamed away, how many old ones stay, and that every file holds
// whole records only.
#include "analysis/attack_log_file.h"
#include "support/text_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace nivlor {
namespace {

using test::ReadWholeFile;

// Gives each test an empty folder and the path of the log in it. The old files are expected beside
// the log, so listing this folder shows every rename.
class AttackLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string strPattern = (fs::temp_directory_path() / "nivlor-log-XXXXXX").string();
        ASSERT_NE(mkdtemp(strPattern.data()), nullptr);
        m_folder = strPattern;
        m_strPath = (m_folder / "nivlor.log").string();
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Record number nNumber, cbSize bytes in all, ending in a newline.
    static std::string Record(int nNumber, std::size_t cbSize) {
        std::string strRecord = "record " + std::to_string(nNumber) + " ";
        // One byte is left for the newline. Record(3, 100) is the 9 characters "record 3 ", 90
        // times x and the newline. cbSize must be larger than the numbered beginning, or that
        // would be cut off.
        strRecord.resize(cbSize - 1, 'x');
        return strRecord + "\n";
    }

    std::vector<std::string> FileNames() const {
        std::vector<std::string> astrNames;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder))
            astrNames.push_back(entry.path().filename().string());
        // The listing comes in no fixed order. Sorted, "nivlor.log" stands before "nivlor.log.1"
        // and "nivlor.log.2", the newest-first order the cases are written in.
        std::sort(astrNames.begin(), astrNames.end());
        return astrNames;
    }

    fs::path m_folder;
    std::string m_strPath;
};

struct RotationCase {
    const char* m_pszName;
    std::uintmax_t m_cbMaxSize;
    // Counts the files renamed away, not the log itself: with 2 kept there are three files in all.
    int m_nKeptFiles;
    std::size_t m_cbRecord;
    int m_nRecords;
    // What each file holds afterwards, by record numbers, newest file first.
    std::vector<std::string> m_astrFiles;
    // Runs parallel to m_astrFiles: entry n lists the records in file n, oldest first.
    std::vector<std::vector<int>> m_anRecords;
};

TEST_F(AttackLogFileTest, RenamesAwayPastTheBoundKeepingWholeRecordsAndTheNewestFiles) {
    // The bound is checked with the new record counted in. Ten records of 100 bytes fill 1000
    // exactly and stay; the eleventh starts a new file. With 250, two records make 200 and a third
    // would make 300, so each file takes two. With a bound of 100 and two files kept, records 0 to
    // 2 are gone after the sixth.
    const RotationCase cases[] = {
        {.m_pszName = "under the bound",
         .m_cbMaxSize = 1000, .m_nKeptFiles = 5, .m_cbRecord = 100, .m_nRecords = 10,
         .m_astrFiles = {"nivlor.log"},
         .m_anRecords = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {.m_pszName = "one record past it",
         .m_cbMaxSize = 1000, .m_nKeptFiles = 5, .m_cbRecord = 100, .m_nRecords = 11,
         .m_astrFiles = {"nivlor.log", "nivlor.log.1"},
         .m_anRecords = {{10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}},
        {.m_pszName = "records that do not divide the bound",
         .m_cbMaxSize = 250, .m_nKeptFiles = 5, .m_cbRecord = 100, .m_nRecords = 5,
         .m_astrFiles = {"nivlor.log", "nivlor.log.1", "nivlor.log.2"},
         .m_anRecords = {{4}, {2, 3}, {0, 1}}},
        {.m_pszName = "the oldest beyond those kept goes",
         .m_cbMaxSize = 100, .m_nKeptFiles = 2, .m_cbRecord = 100, .m_nRecords = 6,
         .m_astrFiles = {"nivlor.log", "nivlor.log.1", "nivlor.log.2"},
         .m_anRecords = {{5}, {4}, {3}}},
        {.m_pszName = "none kept",
         .m_cbMaxSize = 200, .m_nKeptFiles = 0, .m_cbRecord = 100, .m_nRecords = 5,
         .m_astrFiles = {"nivlor.log"},
         .m_anRecords = {{4}}},
        {.m_pszName = "a record larger than the bound is written whole",
         .m_cbMaxSize = 50, .m_nKeptFiles = 5, .m_cbRecord = 100, .m_nRecords = 2,
         .m_astrFiles = {"nivlor.log", "nivlor.log.1"},
         .m_anRecords = {{1}, {0}}},
    };
    // Each record opening the file, and one writer keeping it open, alike.
    for (const bool bKeptOpen : {false, true})
    for (const RotationCase& rotation : cases) {
        SCOPED_TRACE(rotation.m_pszName);
        SCOPED_TRACE(bKeptOpen ? "kept open" : "opened for each record");
        fs::remove_all(m_folder);
        fs::create_directory(m_folder);
        const LogFileLimits limits{rotation.m_cbMaxSize, rotation.m_nKeptFiles};
        // A new writer for each case, so none begins with a file still open from the folder just
        // removed.
        CAttackLogFile keptOpen;
        for (int nRecord = 0; nRecord < rotation.m_nRecords; ++nRecord) {
            const std::string strRecord = Record(nRecord, rotation.m_cbRecord);
            ASSERT_TRUE(bKeptOpen ? keptOpen.Append(m_strPath, strRecord, limits)
                                  : AppendLogRecord(m_strPath, strRecord, limits));
        }

        EXPECT_EQ(FileNames(), rotation.m_astrFiles);
        for (std::size_t nFile = 0; nFile < rotation.m_astrFiles.size(); ++nFile) {
            std::string strExpected;
            for (int nRecord : rotation.m_anRecords[nFile])
                strExpected += Record(nRecord, rotation.m_cbRecord);
            // Comparing the whole text finds a record that is split between two files, lost or
            // written twice, which file names and sizes might not show.
            EXPECT_EQ(ReadWholeFile((m_folder / rotation.m_astrFiles[nFile]).string()),
                      strExpected)
                << rotation.m_astrFiles[nFile];
        }
    }
}

// What happens to the file between two records of a writer that keeps it
// open: the second record goes to whatever the path names by then.
TEST_F(AttackLogFileTest, AKeptOpenFileFollowsWhatThePathNames) {
    struct Change {
        const char* pszWhat;
        std::function<void(const fs::path&)> fnChange;
        // What the second Append must return. strAfter is looked at only when this is true.
        bool bWritten;
        std::string strAfter; // nivlor.log after the second record
    };
    // A writer that went on using its open file would put the second record into the renamed file,
    // or into a deleted one no path leads to. The expected texts need it to notice both. In a file
    // put there by someone else, the record goes after the text already present.
    const std::vector<Change> changes = {
        {"nothing", [](const fs::path&) {}, true, "first\nsecond\n"},
        {"renamed away", [](const fs::path& log) { fs::rename(log, log.string() + ".old"); },
         true, "second\n"},
        {"deleted", [](const fs::path& log) { fs::remove(log); }, true, "second\n"},
        {"replaced by another file",
         [](const fs::path& log) {
             fs::remove(log);
             std::ofstream(log) << "other\n";
         },
         true, "other\nsecond\n"},
        {"replaced by a folder",
         [](const fs::path& log) {
             fs::remove(log);
             fs::create_directory(log);
         },
         false, ""},
    };
    const LogFileLimits limits;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.pszWhat);
        fs::remove_all(m_folder);
        fs::create_directory(m_folder);
        CAttackLogFile file;
        ASSERT_TRUE(file.Append(m_strPath, "first\n", limits));
        // The change falls between two calls on the same writer, while it may still have the file
        // open from the first one.
        change.fnChange(m_strPath);
        EXPECT_EQ(file.Append(m_strPath, "second\n", limits), change.bWritten);
        if (change.bWritten) {
            EXPECT_EQ(ReadWholeFile(m_strPath), change.strAfter);
        }
    }
}

// Neither case depends on permissions, so both fail for root as well: the parent folder is missing
// in the first, and a folder has the log's name in the second.
TEST_F(AttackLogFileTest, AFileThatCannotBeOpenedIsAFailure) {
    const LogFileLimits limits;
    EXPECT_FALSE(AppendLogRecord((m_folder / "missing" / "nivlor.log").string(), "x\n", limits));
    fs::create_directory(m_strPath);
    EXPECT_FALSE(AppendLogRecord(m_strPath, "x\n", limits));
}

TEST_F(AttackLogFileTest, ADeviceInThePlaceOfTheFileIsWrittenIntoNotRenamed) {
    fs::create_symlink("/dev/null", m_strPath);
    // Each record of 100 bytes is far past the bound of 10, so a regular file would be renamed
    // away from the second record on. The single name and the surviving link show that this did
    // not happen.
    const LogFileLimits limits{10, 5};
    for (int nRecord = 0; nRecord < 3; ++nRecord)
        EXPECT_TRUE(AppendLogRecord(m_strPath, Record(nRecord, 100), limits));
    EXPECT_EQ(FileNames(), std::vector<std::string>{"nivlor.log"});
    EXPECT_TRUE(fs::is_symlink(m_strPath));
}

} // namespace
} // namespace nivlor
