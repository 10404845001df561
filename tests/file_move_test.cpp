// Moves that never replace a file, within one file system and across two.
#include "platform/files/file_move.h"
#include "support/temp_registry.h"
#include "support/text_file.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;

// A temporary folder in /dev/shm, on another file system than the test's
// temporary folder where it is one; removed at the end.
class COtherFileSystemFolder {
public:
    // Leaves the folder path empty when either stat fails, both paths are on the same device, or
    // no folder can be made. mkdtemp comes last so that nothing is created unless the other
    // conditions hold; it writes the final name into strPattern.
    explicit COtherFileSystemFolder(const fs::path& near) {
        std::string strPattern = "/dev/shm/nivlor-move-XXXXXX";
        struct stat shm, here;
        if (stat("/dev/shm", &shm) != 0 || stat(near.c_str(), &here) != 0 ||
            shm.st_dev == here.st_dev || !mkdtemp(strPattern.data()))
            return;
        m_folder = strPattern;
    }
    ~COtherFileSystemFolder() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!m_folder.empty())
            fs::remove_all(m_folder, ignored);
    }
    const fs::path& Folder() const { return m_folder; }

private:
    fs::path m_folder;
};

TEST(FileMoveTest, MovesKeepContentAndModeAndNeverReplace) {
    test::TempRegistry temp;
    const fs::path here = temp.Folder();
    COtherFileSystemFolder other(here);
    struct Case {
        const char* m_pszName;
        fs::path m_to;
    };
    std::vector<Case> aCases = {{"same file system", here / "moved"}};
    // Without a second file system only the first case runs.
    if (!other.Folder().empty())
        aCases.push_back({"across file systems", other.Folder() / "moved"});
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        const fs::path from = here / "trojan.exe";
        std::ofstream(from) << "program";
        // A newly created file has no execute bits, so a move that copies the content but forgets
        // the mode would fail the 0750 check below.
        fs::permissions(from, fs::perms(0750));
        std::ofstream(testCase.m_to) << "earlier";

        // The result is an errno value, with 0 for success. The occupied target must stop the move
        // with both files left as they were.
        EXPECT_EQ(MoveFileWithoutReplacing(from.string(), testCase.m_to.string()), EEXIST);
        EXPECT_EQ(ReadWholeFile(testCase.m_to), "earlier");
        EXPECT_EQ(ReadWholeFile(from), "program");

        fs::remove(testCase.m_to);
        EXPECT_EQ(MoveFileWithoutReplacing(from.string(), testCase.m_to.string()), 0);
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ(ReadWholeFile(testCase.m_to), "program");
        EXPECT_EQ(fs::status(testCase.m_to).permissions(), fs::perms(0750));
        // The source is gone and the name "again" is free, so the error can only be about the
        // source.
        EXPECT_EQ(MoveFileWithoutReplacing(from.string(), (here / "again").string()), ENOENT);
        fs::remove(testCase.m_to);
    }
    // Skipping comes after the loop, so the move within one file system has been checked by then.
    if (other.Folder().empty())
        GTEST_SKIP() << "/dev/shm is no other file system here: the move across was not tried";
}

} // namespace
} // namespace nivlor
