// The writer of whole files on real files in a folder of the test's own: what
// ends up under the name, with which mode, and that no temporary file is left
// beside it whether the write succeeds or fails.
#include "platform/atomic_file.h"
#include "support/text_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace nivlor {
namespace {

using test::ReadWholeFile;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string strPattern = (fs::temp_directory_path() / "nivlor-atomic-XXXXXX").string();
        ASSERT_NE(mkdtemp(strPattern.data()), nullptr);
        m_folder = strPattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    std::string PathOf(const std::string& strName) const { return (m_folder / strName).string(); }

    // The names in the folder, which shows any temporary file left over.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    static void MakeFile(const std::string& strPath, const std::string& strText, mode_t mode) {
        std::ofstream(strPath, std::ios::binary) << strText;
        ASSERT_EQ(chmod(strPath.c_str(), mode), 0);
    }

    static mode_t ModeOf(const std::string& strPath) {
        struct stat st {};
        return stat(strPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }

    fs::path m_folder;
};

TEST_F(AtomicFileTest, ReplacesAnExistingFileWholeAndKeepsItsMode) {
    const std::string strPath = PathOf("settings.conf");
    const std::string strOld(4096, 'o');
    MakeFile(strPath, strOld, 0640);
    // A second name for the old file: a rewrite in place would change it too.
    ASSERT_EQ(link(strPath.c_str(), PathOf("old").c_str()), 0);

    const FileWriteResult result = WriteFileAtomically(strPath, "new\n");
    ASSERT_TRUE(result.Succeeded()) << result.m_strError;
    EXPECT_EQ(result.m_strError, "");
    EXPECT_EQ(ReadWholeFile(strPath), "new\n");
    EXPECT_EQ(ModeOf(strPath), 0640u);
    EXPECT_EQ(ReadWholeFile(PathOf("old")), strOld);
    EXPECT_EQ(Names(), (std::set<std::string>{"old", "settings.conf"}));
}

TEST_F(AtomicFileTest, NewFileGets0644WhateverTheUmask) {
    const mode_t previous = umask(077);
    for (const ExistingFile existing : {ExistingFile::Replace, ExistingFile::Keep}) {
        const std::string strName = existing == ExistingFile::Replace ? "replace" : "keep";
        const FileWriteResult result = WriteFileAtomically(PathOf(strName), strName, existing);
        EXPECT_TRUE(result.Succeeded()) << strName << ": " << result.m_strError;
        EXPECT_EQ(ReadWholeFile(PathOf(strName)), strName);
        EXPECT_EQ(ModeOf(PathOf(strName)), 0644u) << strName;
    }
    umask(previous);
    EXPECT_EQ(Names(), (std::set<std::string>{"keep", "replace"}));
}

struct FailureCase {
    const char* pszWhat;
    // Prepares the folder and gives the path to write.
    std::function<std::string()> fnPrepare;
    ExistingFile existing;
    int nErrno;
};

TEST_F(AtomicFileTest, FailsCleanlyLeavingTheFolderAsItWas) {
    const FailureCase aCases[] = {
        {"a missing folder", [this] { return PathOf("missing/file"); }, ExistingFile::Replace,
         ENOENT},
        {"an existing file that is to be kept",
         [this] {
             MakeFile(PathOf("kept"), "old", 0644);
             return PathOf("kept");
         },
         ExistingFile::Keep, EEXIST},
        // The temporary file is made and filled before the rename fails.
        {"a folder under the name",
         [this] {
             fs::create_directory(PathOf("folder"));
             return PathOf("folder");
         },
         ExistingFile::Replace, EISDIR},
    };
    for (const FailureCase& c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strPath = c.fnPrepare();
        const std::set<std::string> before = Names();
        const std::string strBefore = fs::is_regular_file(strPath) ? ReadWholeFile(strPath) : "";

        const FileWriteResult result = WriteFileAtomically(strPath, "new data\n", c.existing);
        EXPECT_FALSE(result.Succeeded());
        EXPECT_EQ(result.m_nErrno, c.nErrno) << result.m_strError;
        EXPECT_NE(result.m_strError.find(strPath), std::string::npos) << result.m_strError;
        EXPECT_NE(result.m_strError.find(std::strerror(c.nErrno)), std::string::npos)
            << result.m_strError;
        EXPECT_EQ(Names(), before);
        if (fs::is_regular_file(strPath)) {
            EXPECT_EQ(ReadWholeFile(strPath), strBefore);
        }
    }
}

// A write refused half-way, here by the process's file size limit, keeps the
// old file and takes the partly written temporary file away.
TEST_F(AtomicFileTest, FailedWriteKeepsTheOldFile) {
    const std::string strPath = PathOf("data");
    MakeFile(strPath, "old", 0644);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Past the limit the write fails with EFBIG instead of the signal ending the test.
    struct sigaction ignore {
    }, previousAction{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    rlimit limit = previous;
    limit.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    const FileWriteResult result = WriteFileAtomically(strPath, std::string(64 * 1024, 'n'));
    setrlimit(RLIMIT_FSIZE, &previous);
    sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_EQ(result.m_nErrno, EFBIG) << result.m_strError;
    EXPECT_NE(result.m_strError.find(strPath), std::string::npos) << result.m_strError;
    EXPECT_EQ(ReadWholeFile(strPath), "old");
    EXPECT_EQ(Names(), (std::set<std::string>{"data"}));
}

} // namespace
} // namespace nivlor
