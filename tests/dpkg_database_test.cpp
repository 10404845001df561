// The package database read from an admin folder the test writes: which
// package's file list holds a path, its list named with or without the
// architecture, and nothing for a path no list holds exactly.
#include "platform/services/dpkg_database.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace nivlor {
namespace {

namespace fs = std::filesystem;

class DpkgDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string strPattern = (fs::temp_directory_path() / "nivlor-dpkg-XXXXXX").string();
        ASSERT_NE(mkdtemp(strPattern.data()), nullptr);
        m_folder = strPattern;
        fs::create_directories(m_folder / "info");
        Write("status", "Package: alpha\nArchitecture: all\nVersion: 1.0\n"
                        "Maintainer: A <a@example.org>\nDescription: the first\n more text\n\n"
                        "Package: beta\nArchitecture: amd64\nVersion: 2.0-1\n"
                        "Maintainer: B <b@example.org>\nDescription: the second\n\n"
                        "Package: gamma\nArchitecture: all\nVersion: 3\n\n");
        Write("info/alpha.list", "/.\n/opt/alpha\n/opt/alpha/run\n/opt/alpha/run.d\n");
        Write("info/beta:amd64.list", "/.\n/opt/beta\n/opt/beta/tool\n");
        // A list without a package in the status file counts for nothing.
        Write("info/delta.list", "/opt/delta/tool\n");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    void Write(const std::string& strName, const std::string& strText) {
        std::ofstream(m_folder / strName, std::ios::binary) << strText;
    }

    fs::path m_folder;
};

TEST_F(DpkgDatabaseTest, AnswersWhichListHoldsAPath) {
    const struct {
        const char* m_pszPath;
        const char* m_pszOwner; // null: no package
    } aCases[] = {
        {"/opt/alpha/run", "alpha"},
        {"/opt/alpha/run.d", "alpha"},
        {"/opt/beta/tool", "beta"},
        {"/opt/alpha/ru", nullptr},
        {"/opt/alpha/run/", nullptr},
        {"/opt/delta/tool", nullptr},
        {"/opt/none", nullptr},
        // Asked again: the answer kept.
        {"/opt/beta/tool", "beta"},
        {"/opt/none", nullptr},
    };
    CDpkgDatabase database(m_folder.string());
    for (const auto& test : aCases) {
        SCOPED_TRACE(test.m_pszPath);
        DpkgPackage package;
        const bool bFound = database.FindOwner(test.m_pszPath, package);
        EXPECT_EQ(bFound, test.m_pszOwner != nullptr);
        if (bFound && test.m_pszOwner) {
            EXPECT_EQ(package.m_strName, test.m_pszOwner);
        }
    }
    DpkgPackage package;
    ASSERT_TRUE(database.FindOwner("/opt/alpha/run", package));
    EXPECT_EQ(package.m_strVersion, "1.0");
    EXPECT_EQ(package.m_strMaintainer, "A <a@example.org>");
    EXPECT_EQ(package.m_strDescription, "the first");
}

TEST_F(DpkgDatabaseTest, WithoutAStatusFileNothingIsFound) {
    fs::remove(m_folder / "status");
    CDpkgDatabase database(m_folder.string());
    DpkgPackage package;
    EXPECT_FALSE(database.FindOwner("/opt/alpha/run", package));
}

} // namespace
} // namespace nivlor
