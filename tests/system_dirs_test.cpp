/*
 * Looks up the Windows directory, the system directory and files in a folder, all against real
 * folders made under a fresh temporary root. Each parameterised case creates its folders, then
 * points NIVLOR_WINDIR, WINEPREFIX and HOME below that root and compares both directory lookups
 * with the paths it expects. The environment objects are locals of the test body, so the old
 * variables are back before the fixture removes the root. The file lookup test needs no
 * environment and works on the root itself.
 */
#include "platform/win32/system_dirs.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <stdlib.h>
#include <string>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;

// Sets or clears one environment variable for the life of the object.
class CScopedEnvironment {
public:
    CScopedEnvironment(const char* pszName, const std::optional<std::string>& value)
        : m_strName(pszName) {
        // Copied into a string at once, since the pointer from getenv may not survive the setenv
        // or unsetenv below.
        if (const char* pszOld = std::getenv(pszName))
            m_old = pszOld;
        if (value)
            setenv(pszName, value->c_str(), 1);
        else
            unsetenv(pszName);
    }
    ~CScopedEnvironment() {
        // A variable that was unset before is removed again, not left behind as an empty one.
        if (m_old)
            setenv(m_strName.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_strName.c_str());
    }

private:
    std::string m_strName;
    std::optional<std::string> m_old;
};

class SystemDirsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs a writable string, and m_root can be
        // taken only afterwards.
        std::string strPattern = (fs::temp_directory_path() / "nivlor-dirs-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(strPattern.data()));
        m_root = strPattern;
    }
    void TearDown() override {
        // With an error_code a failed removal does not throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    fs::path m_root;
};

struct WindowsCase {
    const char* pszName;
    const char* pszWindir;         // $NIVLOR_WINDIR below the root, or null
    const char* pszWinePrefix;     // $WINEPREFIX below the root, or null
    std::vector<const char*> made; // folders created below the root
    const char* pszWindows;        // expected Windows directory below the root, or "" for none
    const char* pszSystem;         // expected system directory below the root, or "" for none
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const WindowsCase& c, std::ostream* out) {
    *out << c.pszName;
}

class WindowsDirectoryTest : public SystemDirsTest,
                             public ::testing::WithParamInterface<WindowsCase> {};

TEST_P(WindowsDirectoryTest, FindsTheFolders) {
    const WindowsCase& c = GetParam();
    for (const char* pszFolder : c.made)
        fs::create_directories(m_root / pszFolder);
    // Null becomes no value, which clears the variable, so a setting from the environment of
    // whoever runs the tests cannot reach the lookup.
    auto below = [&](const char* psz) {
        return psz ? std::optional<std::string>((m_root / psz).string()) : std::nullopt;
    };
    CScopedEnvironment windir("NIVLOR_WINDIR", below(c.pszWindir));
    CScopedEnvironment prefix("WINEPREFIX", below(c.pszWinePrefix));
    // Redirected in every case: the default prefix is .wine in the home folder, and a real one
    // there would break the cases that expect nothing.
    CScopedEnvironment home("HOME", (m_root / "home").string());
    auto expected = [&](const char* psz) { return *psz ? (m_root / psz).string() : std::string(); };
    EXPECT_EQ(GetWindowsDirectory(), expected(c.pszWindows));
    EXPECT_EQ(GetSystemDirectory(), expected(c.pszSystem));
}

INSTANTIATE_TEST_SUITE_P(
    Places, WindowsDirectoryTest,
    ::testing::Values(
        WindowsCase{"OwnSettingWins",
                    "win",
                    "wine",
                    {"win/system", "wine/drive_c/windows"},
                    "win",
                    "win/system"},
        WindowsCase{"System32BeforeSystem",
                    "win",
                    nullptr,
                    {"win/system", "win/system32"},
                    "win",
                    "win/system32"},
        // Wine keeps the case Windows gave the folder.
        WindowsCase{"SystemFolderInAnyCase", "win", nullptr, {"win/SYSTEM"}, "win", "win/SYSTEM"},
        WindowsCase{"NoSystemFolder", "win", nullptr, {"win"}, "win", ""},
        WindowsCase{"WinePrefix",
                    nullptr,
                    "prefix",
                    {"prefix/drive_c/windows/system32"},
                    "prefix/drive_c/windows",
                    "prefix/drive_c/windows/system32"},
        WindowsCase{"WinePrefixWithoutWindows", nullptr, "prefix", {"prefix/drive_c"}, "", ""},
        WindowsCase{"DefaultWinePrefix",
                    nullptr,
                    nullptr,
                    {"home/.wine/drive_c/windows/system"},
                    "home/.wine/drive_c/windows",
                    "home/.wine/drive_c/windows/system"},
        WindowsCase{"NoWine", nullptr, nullptr, {"home"}, "", ""}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(SystemDirsTest, FindsFilesIgnoringCase) {
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the lookups.
    std::ofstream(m_root / "KeyHook.Dll") << "MZ";
    fs::create_directory(m_root / "windll.dll");
    // A leading backslash in the name is accepted, and the result carries the case found on disk,
    // not the case asked for.
    EXPECT_EQ(FindFileInFolder(m_root.string(), "\\KEYHOOK.DLL"),
              (m_root / "KeyHook.Dll").string());
    EXPECT_EQ(FindFileInFolder(m_root.string(), "keyhook.dll"), (m_root / "KeyHook.Dll").string());
    // A folder of that name is not the file.
    EXPECT_EQ(FindFileInFolder(m_root.string(), "WINDLL.DLL"), "");
    EXPECT_EQ(FindFileInFolder(m_root.string(), "KEYHOOK"), "");
    EXPECT_EQ(FindFileInFolder((m_root / "missing").string(), "KEYHOOK.DLL"), "");
    EXPECT_EQ(FindFileInFolder("", "KEYHOOK.DLL"), "");
}

} // namespace
} // namespace nivlor
