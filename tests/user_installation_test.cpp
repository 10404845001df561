// The first start of an installed program for a user with an empty profile:
// the work folder laid out from a data folder of the test's own, "Location",
// the default watch list; and what must not be touched when a profile or a
// work folder is there already.
#include "platform/win32/registry_key.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "settings/user_installation.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace nivlor {
namespace {

namespace fs = std::filesystem;

// A registry export in REGEDIT4 form, escaped twice. The four backslashes in a path of the value
// are two in the file, as the format doubles them inside quotes, and one once imported. The key
// line in brackets has single ones in the file.
constexpr const char* kWatchList =
    "REGEDIT4\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Orbanex\\Nivlor\\Registry monitor]\n"
    "\"Machine Services;REG_VAL\"=\"HKEY_LOCAL_MACHINE\\\\Software\\\\"
    "Microsoft\\\\Windows\\\\CurrentVersion\\\\RunServices\"\n";

// A file that cannot be opened reads as empty text, so a comparison with non-empty text also fails
// when the file is missing.
std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is closed and complete when the statement ends. An
// existing file is replaced, which the damaged watch list case relies on.
void WriteText(const fs::path& path, const std::string& strText) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << strText;
}

// A missing key gives "(no key)", which keeps it apart from a key that is there without the value.
// The tests need both answers: a key of the user's own left without the value, and an import that
// made no key at all.
std::string WatchListValue(const std::string& strName) {
    CRegKeyHandle hKey;
    if (hKey.Open(HKEY_CURRENT_USER, "Software\\Orbanex\\Nivlor\\Registry monitor", KEY_READ) !=
        ERROR_SUCCESS)
        return "(no key)";
    return ReadRegString(hKey.Get(), strName.c_str());
}

class UserInstallationTest : public ::testing::Test {
protected:
    // Only the data folder is filled here. The work folder is just named, so a test starts without
    // one unless it writes into it first.
    void SetUp() override {
        m_data = fs::path(m_registry.Folder()) / "share";
        WriteText(m_data / "nivlor.html", "<html>help</html>");
        WriteText(m_data / "NIVLOR.SIG", "shipped");
        WriteText(m_data / "Sounds" / "Warning.wav", "RIFF warning");
        WriteText(m_data / "Sounds" / "Infected.wav", "RIFF infected");
        WriteText(m_data / kDefaultWatchListFile, kWatchList);
        m_program = {m_data.string(), "/usr/bin"};
        m_work = fs::path(m_registry.Folder()) / "home" / ".local/share/nivlor/program";
    }
    std::string Location() const {
        return GetProfileString(kSectionSettings, kKeyLocation, kDefaultLocation);
    }

    // Both paths are built from this object's folder, and GoogleTest makes a new fixture for each
    // test, so no test shares its folder object with another.
    test::TempRegistry m_registry;
    fs::path m_data;
    fs::path m_work;
    InstalledProgram m_program;
};

TEST_F(UserInstallationTest, AnEmptyProfileGetsTheWorkFolderTheWatchListAndLocation) {
    test::CScriptedPrompts prompts;
    ASSERT_TRUE(SetUpUserInstallation(m_program, m_work.string(), prompts));
    EXPECT_TRUE(prompts.Shown().empty());
    EXPECT_EQ(Location(), m_work.string());
    // One file from the top of the data folder and one from "Sounds", so the copy has to reach
    // into subfolders.
    EXPECT_EQ(ReadText(m_work / "nivlor.html"), "<html>help</html>");
    EXPECT_EQ(ReadText(m_work / "Sounds" / "Infected.wav"), "RIFF infected");
    // The programs are links, not copies. read_symlink gives the link's target without following
    // it, so the comparison does not need the programs to exist in /usr/bin.
    for (const char* pszProgram : {"nivlor", "nivlor-reg", "nivlor-sig"})
        EXPECT_EQ(fs::read_symlink(m_work / pszProgram), fs::path("/usr/bin") / pszProgram);
    EXPECT_EQ(WatchListValue("Machine Services;REG_VAL"),
              "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\RunServices");
    CRegKeyHandle hRun;
    EXPECT_EQ(hRun.Open(HKEY_LOCAL_MACHINE, kRunKey, KEY_READ), ERROR_SUCCESS);
    // The key the watch list names is made.
    CRegKeyHandle hWatched;
    EXPECT_EQ(hWatched.Open(HKEY_LOCAL_MACHINE,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices", KEY_READ),
              ERROR_SUCCESS);
}

// A user's signature records, own watch list and chosen folder stay.
TEST_F(UserInstallationTest, WhatTheUserHasIsKept) {
    // The text differs from the shipped "shipped", so a copy over the user's file would show.
    WriteText(m_work / "NIVLOR.SIG", "the user's records");
    {
        // The key is made without values, and its presence alone must keep the import away: the
        // value then reads as "" and not as the shipped path. The scope closes the handle before
        // the set-up runs.
        CRegKeyHandle hKey;
        ASSERT_EQ(hKey.Create(HKEY_CURRENT_USER, "Software\\Orbanex\\Nivlor\\Registry monitor",
                              KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
    }
    test::CScriptedPrompts prompts;
    ASSERT_TRUE(SetUpUserInstallation(m_program, m_work.string(), prompts));
    EXPECT_EQ(ReadText(m_work / "NIVLOR.SIG"), "the user's records");
    EXPECT_EQ(WatchListValue("Machine Services;REG_VAL"), "");

    const fs::path chosen = fs::path(m_registry.Folder()) / "chosen";
    ASSERT_TRUE(WriteProfileString(kSectionSettings, kKeyLocation, chosen.c_str()));
    // With "Location" already set, the call succeeds but leaves the work folder it is given alone:
    // "Location" keeps the chosen folder and "-other" is not made.
    ASSERT_TRUE(SetUpUserInstallation(m_program, m_work.string() + "-other", prompts));
    EXPECT_EQ(Location(), chosen.string());
    EXPECT_FALSE(fs::exists(m_work.string() + "-other"));
    EXPECT_TRUE(prompts.Shown().empty());
}

// A set-up that fails says why and leaves "Location" empty, so the next start
// tries again; a damaged watch list is no half import.
TEST_F(UserInstallationTest, AFailureIsShownAndLeavesLocationEmpty) {
    struct Case {
        const char* m_pszName;
        std::string m_strWork;
        // Replaces the shipped watch list when not empty.
        std::string m_strWatchList;
        const char* m_pszMessagePart;
    };
    // A regular file cannot have children, so no folder can be made at "a file/work".
    const fs::path blocker = fs::path(m_registry.Folder()) / "a file";
    WriteText(blocker, "x");
    // The damaged list starts with the whole valid one and breaks only in its last line. An import
    // that wrote entries as it read them would already have made the key, which the last check of
    // the loop would find.
    const Case aCases[] = {
        {"no home folder", "", "", "no home folder"},
        {"work folder under a file", (blocker / "work").string(), "", "a file"},
        {"damaged watch list", m_work.string(),
         std::string(kWatchList) + "[HKEY_CURRENT_USER\\X]\nnot a value\n", kDefaultWatchListFile},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        // The replaced list stays in the data folder for the rest of the loop, so this case has to
        // come last: a case after it would meet the damaged list too.
        if (!testCase.m_strWatchList.empty())
            WriteText(m_data / kDefaultWatchListFile, testCase.m_strWatchList);
        test::CScriptedPrompts prompts;
        EXPECT_FALSE(SetUpUserInstallation(m_program, testCase.m_strWork, prompts));
        const auto shown = prompts.Shown();
        ASSERT_EQ(shown.size(), 1u);
        // rfind from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(shown[0].m_strText.rfind("Cannot set up the work folder: ", 0), 0u);
        EXPECT_NE(shown[0].m_strText.find(testCase.m_pszMessagePart), std::string::npos)
            << shown[0].m_strText;
        EXPECT_EQ(shown[0].m_strCaption, "Nivlor");
        EXPECT_EQ(shown[0].m_nIcon, MessageIcon::Stop);
        EXPECT_EQ(Location(), "");
        EXPECT_EQ(WatchListValue("Machine Services;REG_VAL"), "(no key)");
    }
}

TEST(DefaultUserWorkFolder, FollowsTheDataFolderOfTheBaseDirectoryRules) {
    const char* pszData = std::getenv("XDG_DATA_HOME");
    // The value is copied before setenv, which may invalidate the text getenv returned. After that
    // the pointer is only tested for null.
    const std::string strSaved = pszData ? pszData : "";
    setenv("XDG_DATA_HOME", "/data/of/user", 1);
    EXPECT_EQ(DefaultUserWorkFolder(), "/data/of/user/nivlor/program");
    // The base directory rules accept absolute paths only, so a relative value counts as unset and
    // the folder under HOME is used.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    const char* pszHome = std::getenv("HOME");
    if (pszHome && *pszHome) {
        EXPECT_EQ(DefaultUserWorkFolder(), std::string(pszHome) + "/.local/share/nivlor/program");
    }
    // A variable that was unset is removed again and not set to an empty text, so later tests in
    // this process find the environment as it was.
    if (pszData)
        setenv("XDG_DATA_HOME", strSaved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

// A program run from its build tree is no installed one.
TEST(FindInstalledProgram, ABuildTreeProgramIsNotTheInstalledOne) {
    EXPECT_FALSE(FindInstalledProgram().has_value());
}

} // namespace
} // namespace nivlor
