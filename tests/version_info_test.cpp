// Version information of program files: Windows programs the test writes,
// with and without a version resource, Debian's own programs, and a package
// database of the test's own.
#include "platform/win32/pe_image.h"
#include "platform/win32/version_info.h"
#include "support/pe_file_builder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using test::PeBytes;
using test::VersionResourceContents;

// The table's name is the language 0409 followed by the code page 04E4, both in hexadecimal. The
// order of the strings matters, as the first test picks them by index.
const test::VersionStringTable kEnglish = {"040904E4",
                                           {{"CompanyName", "Orbanex Ltd."},
                                            {"FileDescription", "Sample program"},
                                            {"ProductName", "Sample Suite"},
                                            {"ProductVersion", "1.95"}}};
// The name has lower-case digits while the English one has capitals, so the lookup must not depend
// on the case.
const test::VersionStringTable kGerman = {"040704b0",
                                          {{"CompanyName", "Orbanex GmbH"},
                                           {"FileDescription", "Beispielprogramm"},
                                           {"ProductName", "Beispiel-Suite"},
                                           {"ProductVersion", "2.5"}}};

// The order is description, version, company, product, which is not the order of the strings in
// the tables above. Expected values have to be given in this order.
std::array<std::string, 4> Columns(const COXVersionInfo& info) {
    return {info.GetFileDescription(), info.GetProductVersion(), info.GetCompanyName(),
            info.GetProductName()};
}

class VersionInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string strPattern = (fs::temp_directory_path() / "nivlor-version-XXXXXX").string();
        // mkdtemp replaces the six X's in the string itself, so it needs a writable buffer, and
        // the folder's name is known only after the call.
        ASSERT_NE(mkdtemp(strPattern.data()), nullptr);
        m_folder = strPattern;
    }
    // The overload with an error code does not throw for a file system error, so a folder that
    // cannot be removed does not fail the test.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // The temporary stream is closed at the end of its statement, so the file is complete when its
    // path is returned. A second call with the same name replaces the file.
    std::string Write(const std::string& strName, const PeBytes& abFile) {
        const fs::path path = m_folder / strName;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(abFile.data()),
                   static_cast<std::streamsize>(abFile.size()));
        return path.string();
    }

    fs::path m_folder;
    // One object serves all reads of a test, so values left over from an earlier file would show
    // up in the checks on a later one.
    COXVersionInfo m_info;
};

TEST_F(VersionInfoTest, TheFirstTranslationSelectsTheStringTable) {
    struct Case {
        const char* m_pszName;
        VersionResourceContents m_contents;
        const test::VersionStringTable* m_pExpected;
    };
    // In the first case the English table comes first in the file, but the first translation is
    // 0407 04B0, so the German one is chosen. Without translations 040904E4 is taken, here written
    // in lower case and placed second. A translation that no table matches does not fall back to
    // the table that is there.
    const Case aCases[] = {
        {"first translation",
         {{kEnglish, kGerman}, {{0x0407, 0x04B0}, {0x0409, 0x04E4}}},
         &kGerman},
        {"no translation table", {{kGerman, {"040904e4", kEnglish.m_aStrings}}, {}}, &kEnglish},
        {"no table for the translation", {{kEnglish}, {{0x0407, 0x04B0}}}, nullptr},
    };
    for (const Case& c : aCases) {
        const PeBytes abResource = test::VersionResource(c.m_contents);
        const PeBytes abImage = test::PeImage(&abResource);
        // Reading succeeds even when no table fits: the resource is there, and only the columns
        // are empty.
        ASSERT_TRUE(m_info.ReadInfo(Write("SAMPLE.EXE", abImage))) << c.m_pszName;
        // The indexes put the table's strings, stored as company, description, product, version,
        // into the order of Columns.
        const std::array<std::string, 4> astrExpected =
            c.m_pExpected ? std::array<std::string, 4>{c.m_pExpected->m_aStrings[1].second,
                                                       c.m_pExpected->m_aStrings[3].second,
                                                       c.m_pExpected->m_aStrings[0].second,
                                                       c.m_pExpected->m_aStrings[2].second}
                          : std::array<std::string, 4>{};
        EXPECT_EQ(Columns(m_info), astrExpected) << c.m_pszName;
    }
}

TEST_F(VersionInfoTest, AFileWithoutAVersionResourceYieldsNothing) {
    // A good file is read first, so that the failed read after it has old columns to clear.
    const PeBytes abResource = test::VersionResource({{kEnglish}, {}});
    ASSERT_TRUE(m_info.ReadInfo(Write("WITH.EXE", test::PeImage(&abResource))));

    // No resource, and subsystem version 4.10. The major number goes into the high word and the
    // minor into the low one: (4 << 16) | 10 = 0x0004000A.
    const std::string strBare = Write("BARE.EXE", test::PeImage(nullptr, 4, 10));
    EXPECT_FALSE(m_info.ReadInfo(strBare));
    EXPECT_EQ(Columns(m_info), (std::array<std::string, 4>{}));
    PeImageInfo image;
    ASSERT_TRUE(ReadPeImage(strBare, image));
    EXPECT_FALSE(image.m_bHasVersionResource);
    EXPECT_EQ(image.m_dwSubsystemVersion, 0x0004000Au);

    // It starts with the "MZ" of a program but ends after six bytes, so the two letters alone must
    // not make it one.
    const std::string strText = Write("README.TXT", PeBytes{'M', 'Z', ' ', 'n', 'o', 't'});
    EXPECT_FALSE(ReadPeImage(strText, image));
    EXPECT_FALSE(m_info.ReadInfo(strText));
    EXPECT_FALSE(m_info.ReadInfo((m_folder / "missing.exe").string()));
}

TEST_F(VersionInfoTest, ADebianProgramShowsItsPackage) {
    std::string strVersion;
    // The expected version is asked of the system's own package database, so the test does not
    // depend on the Debian release. The format has no line end, so fgets adds none to the version.
    if (std::FILE* pPipe = popen("dpkg-query -W -f='${Version}' coreutils", "r")) {
        char szVersion[128] = "";
        if (std::fgets(szVersion, sizeof szVersion, pPipe))
            strVersion = szVersion;
        pclose(pPipe);
    }
    ASSERT_FALSE(strVersion.empty()) << "no coreutils package";
    // Debian lists /bin/sleep; with /bin a link into /usr, the program runs as /usr/bin/sleep.
    for (const char* pszPath : {"/bin/sleep", "/usr/bin/sleep"}) {
        ASSERT_TRUE(m_info.ReadInfo(pszPath)) << pszPath;
        EXPECT_EQ(m_info.GetFileDescription(), "GNU core utilities") << pszPath;
        EXPECT_EQ(m_info.GetProductVersion(), strVersion) << pszPath;
        // The company column holds the package's maintainer. Only the "@" of the address is
        // checked, as the name can change between releases.
        EXPECT_NE(m_info.GetCompanyName().find('@'), std::string::npos) << pszPath;
        EXPECT_EQ(m_info.GetProductName(), "coreutils") << pszPath;
    }
}

// A package database of the test's own: the owner of a path is the first
// package in the status file's order whose list names it, asked path by
// path or for all paths at once.
TEST_F(VersionInfoTest, TheFirstPackageInStatusOrderThatListsAPathOwnsIt) {
    const fs::path dpkg = m_folder / "dpkg";
    fs::create_directories(dpkg / "info");
    // gamma stands before alpha here, against the order of their names, so "/opt/t/shared", which
    // both lists name, tells the status order from the alphabetical one. The indented last line
    // continues alpha's description and must not appear in the column.
    std::ofstream(dpkg / "status") << "Package: gamma\nArchitecture: amd64\nVersion: 3.0\n"
                                      "Maintainer: Gamma <g@example.org>\nDescription: third\n\n"
                                      "Package: alpha\nArchitecture: all\nVersion: 1.0\n"
                                      "Maintainer: Alpha <a@example.org>\nDescription: first\n"
                                      " more about it\n";
    std::ofstream(dpkg / "info" / "alpha.list") << "/.\n/opt\n/opt/t\n/opt/t/shared\n/opt/t/a\n";
    // Multi-arch names its list "name:arch"; the last line has no line end.
    std::ofstream(dpkg / "info" / "gamma:amd64.list") << "/opt/t/shared\n/opt/t/g";
    // The list of a package the status file does not hold.
    std::ofstream(dpkg / "info" / "delta.list") << "/opt/t/d\n";

    struct Case {
        const char* m_pszPath;
        std::array<std::string, 4> m_astrColumns; // empty: no package
    };
    const std::array<std::string, 4> astrAlpha = {"first", "1.0", "Alpha <a@example.org>", "alpha"};
    const std::array<std::string, 4> astrGamma = {"third", "3.0", "Gamma <g@example.org>", "gamma"};
    // "/opt/t/sha" is only the beginning of a listed path and must not match. "/opt/t/d" is
    // listed, but by a package without a status entry, so it has no owner.
    const Case aCases[] = {
        {"/opt/t/a", astrAlpha}, {"/opt/t/shared", astrGamma}, {"/opt/t/g", astrGamma},
        {"/opt/t/d", {}},        {"/opt/t/none", {}},          {"/opt/t/sha", {}},
    };
    std::vector<std::string> astrPaths;
    for (const Case& c : aCases)
        astrPaths.push_back(c.m_pszPath);
    for (const bool bAllAtOnce : {false, true}) {
        // A new object for each way of asking, so what one way has found cannot answer for the
        // other.
        COXVersionInfo info(dpkg.string());
        if (bAllAtOnce)
            info.FindPackagesOf(astrPaths);
        for (const Case& c : aCases) {
            EXPECT_EQ(info.ReadInfo(c.m_pszPath), !c.m_astrColumns[3].empty())
                << c.m_pszPath << (bAllAtOnce ? " (all at once)" : "");
            EXPECT_EQ(Columns(info), c.m_astrColumns)
                << c.m_pszPath << (bAllAtOnce ? " (all at once)" : "");
        }
    }
}

// With enough packages the lists are read in runs: a path the lists of an
// early and a late package name is still the early one's.
TEST_F(VersionInfoTest, InALargeDatabaseTheFirstOwnerInStatusOrderStillWins) {
    constexpr int kPackages = 1100;
    const fs::path dpkg = m_folder / "dpkg";
    fs::create_directories(dpkg / "info");
    std::ofstream status(dpkg / "status");
    for (int n = 0; n < kPackages; ++n) {
        const std::string strName = "p" + std::to_string(n);
        status << "Package: " << strName << "\nArchitecture: all\nVersion: " << n
               << "\nMaintainer: M\nDescription: d" << n << "\n\n";
        std::ofstream list(dpkg / "info" / (strName + ".list"));
        list << "/opt/t/own-" << n << "\n";
        // The names sort differently from the status file: "p1000" comes before "p5" as text.
        // Taking the lists by name would therefore give the shared path to the wrong package.
        if (n == 5 || n == 1000)
            list << "/opt/t/early-and-late\n";
    }
    // Closing writes out what is still buffered; without it the reader could meet a status file
    // cut short.
    status.close();

    // The paths cover the first and the last package, the two on either side of the middle of
    // 1100, and 1100 itself, one past the end, which no list names.
    const std::vector<std::pair<std::string, std::string>> aCases = {
        {"/opt/t/early-and-late", "p5"}, {"/opt/t/own-0", "p0"},       {"/opt/t/own-549", "p549"},
        {"/opt/t/own-550", "p550"},      {"/opt/t/own-1099", "p1099"}, {"/opt/t/own-1100", ""},
    };
    std::vector<std::string> astrPaths;
    for (const auto& [strPath, strPackage] : aCases)
        astrPaths.push_back(strPath);
    COXVersionInfo info(dpkg.string());
    // All paths are looked up together here, and the ReadInfo calls below must then give the
    // owners found.
    info.FindPackagesOf(astrPaths);
    for (const auto& [strPath, strPackage] : aCases) {
        EXPECT_EQ(info.ReadInfo(strPath), !strPackage.empty()) << strPath;
        EXPECT_EQ(info.GetProductName(), strPackage) << strPath;
    }
}

} // namespace
} // namespace nivlor
