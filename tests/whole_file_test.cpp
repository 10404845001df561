// The whole-file reader: its bound, and the failures its callers tell apart
// (a file that cannot be opened, one that fails while read).
#include "platform/files/whole_file.h"
#include "support/temp_registry.h"

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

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
