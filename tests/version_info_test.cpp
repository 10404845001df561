// Version information of program files: Windows programs the test writes,
// with and without a version resource, and Debian's own programs.
#include "platform/win32/pe_image.h"
#include "platform/win32/version_info.h"
#include "support/pe_file_builder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using test::PeBytes;
using test::VersionResourceContents;

const test::VersionStringTable kEnglish = {"040904E4",
                                           {{"CompanyName", "Orbanex Ltd."},
                                            {"FileDescription", "Sample program"},
                                            {"ProductName", "Sample Suite"},
                                            {"ProductVersion", "1.95"}}};
const test::VersionStringTable kGerman = {"040704b0",
                                          {{"CompanyName", "Orbanex GmbH"},
                                           {"FileDescription", "Beispielprogramm"},
                                           {"ProductName", "Beispiel-Suite"},
                                           {"ProductVersion", "2.5"}}};

std::array<std::string, 4> Columns(const COXVersionInfo& info) {
    return {info.GetFileDescription(), info.GetProductVersion(), info.GetCompanyName(),
            info.GetProductName()};
}

class VersionInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string strPattern = (fs::temp_directory_path() / "nivlor-version-XXXXXX").string();
        ASSERT_NE(mkdtemp(strPattern.data()), nullptr);
        m_folder = strPattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    std::string Write(const std::string& strName, const PeBytes& abFile) {
        const fs::path path = m_folder / strName;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(abFile.data()),
                   static_cast<std::streamsize>(abFile.size()));
        return path.string();
    }

    fs::path m_folder;
    COXVersionInfo m_info;
};

TEST_F(VersionInfoTest, TheFirstTranslationSelectsTheStringTable) {
    struct Case {
        const char* m_pszName;
        VersionResourceContents m_contents;
        const test::VersionStringTable* m_pExpected;
    };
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
        ASSERT_TRUE(m_info.ReadInfo(Write("SAMPLE.EXE", abImage))) << c.m_pszName;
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
    const PeBytes abResource = test::VersionResource({{kEnglish}, {}});
    ASSERT_TRUE(m_info.ReadInfo(Write("WITH.EXE", test::PeImage(&abResource))));

    const std::string strBare = Write("BARE.EXE", test::PeImage(nullptr, 4, 10));
    EXPECT_FALSE(m_info.ReadInfo(strBare));
    EXPECT_EQ(Columns(m_info), (std::array<std::string, 4>{}));
    PeImageInfo image;
    ASSERT_TRUE(ReadPeImage(strBare, image));
    EXPECT_FALSE(image.m_bHasVersionResource);
    EXPECT_EQ(image.m_dwSubsystemVersion, 0x0004000Au);

    const std::string strText = Write("README.TXT", PeBytes{'M', 'Z', ' ', 'n', 'o', 't'});
    EXPECT_FALSE(ReadPeImage(strText, image));
    EXPECT_FALSE(m_info.ReadInfo(strText));
    EXPECT_FALSE(m_info.ReadInfo((m_folder / "missing.exe").string()));
}

TEST_F(VersionInfoTest, ADebianProgramShowsItsPackage) {
    std::string strVersion;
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
        EXPECT_NE(m_info.GetCompanyName().find('@'), std::string::npos) << pszPath;
        EXPECT_EQ(m_info.GetProductName(), "coreutils") << pszPath;
    }
}

} // namespace
} // namespace nivlor
