// The whole-file reader: its bound, the failures its callers tell apart
// (a file that cannot be opened, one that fails while read), and its rule
// for regular files only.
#include "platform/files/whole_file.h"
#include "support/temp_registry.h"

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace nivlor {
namespace {

namespace fs = std::filesystem;

TEST(WholeFileTest, ReadsToTheEndWithinTheBound) {
    test::TempRegistry temp;
    const fs::path folder = temp.Folder();
    const std::string strLong(40000, 'x'); // more than one read takes
    std::ofstream(folder / "empty");
    std::ofstream(folder / "long", std::ios::binary) << strLong;
    fs::create_directory(folder / "folder");
    struct Case {
        const char* m_pszName;
        std::string m_strPath;
        std::size_t m_cbBound;
        bool m_bOpened;
        int m_nErrno;
        std::optional<std::string> m_strBytes; // none: no more than the bound, however many
    };
    const Case aCases[] = {
        {"missing", (folder / "missing").string(), kWholeFileBound, false, ENOENT, ""},
        {"empty", (folder / "empty").string(), kWholeFileBound, true, 0, ""},
        {"long", (folder / "long").string(), kNoByteBound, true, 0, strLong},
        {"exactly the bound", (folder / "long").string(), strLong.size(), true, 0, strLong},
        {"one byte over the bound", (folder / "long").string(), strLong.size() - 1, true, EFBIG,
         std::nullopt},
        {"a folder", (folder / "folder").string(), kWholeFileBound, true, EISDIR, ""},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        const WholeFile file = ReadWholeFile(testCase.m_strPath, testCase.m_cbBound);
        EXPECT_EQ(file.m_bOpened, testCase.m_bOpened);
        EXPECT_EQ(file.m_nErrno, testCase.m_nErrno);
        EXPECT_EQ(file.Succeeded(), testCase.m_nErrno == 0);
        if (testCase.m_strBytes)
            EXPECT_TRUE(file.m_strBytes == *testCase.m_strBytes) << file.m_strBytes.size();
        else
            EXPECT_LE(file.m_strBytes.size(), testCase.m_cbBound);
    }
}

// With the rule for regular files only, nothing else is opened: a FIFO
// without a writer is not waited on (else the read would never return) and
// /dev/zero is not read (else it would end only at the bound). A link to a
// regular file is followed.
TEST(WholeFileTest, RegularOnlyPassesOverWhatIsNoRegularFile) {
    test::TempRegistry temp;
    const fs::path folder = temp.Folder();
    std::ofstream(folder / "plain") << "text";
    fs::create_symlink(folder / "plain", folder / "link");
    fs::create_symlink("/dev/zero", folder / "zero");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder / "folder");
    struct Case {
        const char* m_pszName;
        fs::path m_path;
        bool m_bOpened;
        int m_nErrno;
        unsigned m_nOtherType;
        const char* m_pszBytes;
    };
    const Case aCases[] = {
        {"a regular file", folder / "plain", true, 0, 0, "text"},
        {"a link to one", folder / "link", true, 0, 0, "text"},
        {"missing", folder / "missing", false, ENOENT, 0, ""},
        {"a FIFO", folder / "fifo", false, EINVAL, S_IFIFO, ""},
        {"a link to /dev/zero", folder / "zero", false, EINVAL, S_IFCHR, ""},
        {"a folder", folder / "folder", false, EISDIR, S_IFDIR, ""},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        const WholeFile file =
            ReadWholeFile(testCase.m_path.string(), kWholeFileBound, WholeFileKinds::kRegularOnly);
        EXPECT_EQ(file.m_bOpened, testCase.m_bOpened);
        EXPECT_EQ(file.m_nErrno, testCase.m_nErrno);
        EXPECT_EQ(file.m_nOtherType, testCase.m_nOtherType);
        EXPECT_EQ(file.m_strBytes, testCase.m_pszBytes);
    }
    EXPECT_STREQ(FileTypeText(S_IFIFO), "a FIFO");
    EXPECT_STREQ(FileTypeText(S_IFCHR), "a character device");
}

// A file longer than the bound gives its bytes up to the bound, no fewer.
TEST(WholeFileTest, AFileOverTheBoundGivesTheBytesUpToIt) {
    test::TempRegistry temp;
    const fs::path path = fs::path(temp.Folder()) / "long";
    std::string strLong(40000, 'x');
    strLong[29999] = 'y';
    std::ofstream(path, std::ios::binary) << strLong;
    for (const WholeFileKinds kinds : {WholeFileKinds::kAny, WholeFileKinds::kRegularOnly}) {
        const WholeFile file = ReadWholeFile(path.string(), 30000, kinds);
        EXPECT_EQ(file.m_nErrno, EFBIG);
        EXPECT_TRUE(file.m_strBytes == strLong.substr(0, 30000)) << file.m_strBytes.size();
    }
}

// The files of /proc say they are empty; they are read until they end.
TEST(WholeFileTest, ReadsAProcFileThatReportsNoSize) {
    ASSERT_EQ(fs::file_size("/proc/self/status"), 0u);
    const WholeFile file = ReadWholeFile("/proc/self/status");
    ASSERT_TRUE(file.Succeeded());
    EXPECT_EQ(file.m_strBytes.rfind("Name:\t", 0), 0u);
    EXPECT_EQ(file.m_strBytes.back(), '\n');
}

} // namespace
} // namespace nivlor
