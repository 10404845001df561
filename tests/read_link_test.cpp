// The link reader on real links in a folder of the test's own: targets that
// fit a first guess and those that do not come back whole, and what is no
// link comes back empty with the reason in errno.
#include "platform/files/read_link.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace nivlor {
namespace {

class ReadLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string strPattern = (fs::temp_directory_path() / "nivlor-link-XXXXXX").string();
        ASSERT_NE(mkdtemp(strPattern.data()), nullptr);
        m_folder = strPattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    fs::path m_folder;
};

TEST_F(ReadLinkTest, TargetsOfEveryLengthComeBackWhole) {
    // The longest target a symbolic link may hold is PATH_MAX - 1 bytes.
    for (const std::size_t cchTarget : {1, 255, 256, 257, 1000, 4095}) {
        const std::string strTarget = "/" + std::string(cchTarget - 1, 'x');
        const fs::path link = m_folder / ("link" + std::to_string(cchTarget));
        ASSERT_EQ(symlink(strTarget.c_str(), link.c_str()), 0) << cchTarget;
        EXPECT_EQ(ReadLink(link.string()), strTarget) << cchTarget;
    }
}

TEST_F(ReadLinkTest, WhatIsNoLinkGivesNothingAndWhy) {
    std::ofstream(m_folder / "file") << "text";
    struct Case {
        fs::path m_path;
        int m_nErrno;
    };
    const Case aCases[] = {
        {m_folder / "file", EINVAL},           {m_folder, EINVAL},
        {m_folder / "missing", ENOENT},        {m_folder / "missing" / "link", ENOENT},
        {m_folder / "file" / "link", ENOTDIR},
    };
    for (const Case& c : aCases) {
        errno = 0;
        EXPECT_EQ(ReadLink(c.m_path.string()), std::nullopt) << c.m_path;
        EXPECT_EQ(errno, c.m_nErrno) << c.m_path;
    }
}

TEST_F(ReadLinkTest, ProcLinksKeepTheKernelsDeletedMark) {
    // The target comes as the kernel gives it: nothing is cut off the end.
    const std::string strCwd = fs::current_path().string();
    const fs::path gone = m_folder / "gone";
    fs::create_directory(gone);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    fs::remove(gone);
    const std::optional<std::string> strTarget = ReadLink("/proc/self/cwd");
    ASSERT_EQ(chdir(strCwd.c_str()), 0);
    EXPECT_EQ(strTarget, gone.string() + " (deleted)");
}

} // namespace
} // namespace nivlor
