/*
 * Checks that SetStartupEntry() writes and removes both a Run value in the registry and a desktop
 * autostart file, that the Exec line survives awkward paths, and that SetUpWorkFolder() makes the
 * stored location the current directory. The tests depend on state of the whole process: the
 * startup entry takes the program's folder from the current directory, and XDG_CONFIG_HOME decides
 * where the autostart file goes. A test therefore changes the directory before it calls
 * SetStartupEntry(). The shared fixture points the config home into the temporary registry's
 * folder and returns to the first directory at the end.
 */
#include "platform/win32/registry.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "settings/startup_entry.h"
#include "settings/work_folder.h"
#include "support/temp_registry.h"
#include "support/test_host.h"
#include "support/text_file.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace nivlor {
namespace {

// A temporary registry, a config home of the test's own and a way back to the
// directory the test started in.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before a test can change it, since the directory belongs to the process and would
        // carry over into the next test.
        m_pathStart = fs::current_path();
        m_pathConfig = fs::path(m_registry.Folder()) / "config";
        // Nothing here creates the folder, so SetStartupEntry() has to make it, and autostart
        // below it, when it writes the entry.
        setenv("XDG_CONFIG_HOME", m_pathConfig.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed change from throwing. TearDown() runs before the
        // members are destroyed, so the process has left the temporary folder before m_registry
        // goes.
        fs::current_path(m_pathStart, ignored);
    }

    // Missing parents are created too, so "Program Files/Nivlor" works as a name. The canonical
    // path is returned because the tests compare it with current_path(), which has symbolic links
    // resolved.
    fs::path MakeFolder(const std::string& strName) {
        const fs::path folder = fs::path(m_registry.Folder()) / strName;
        fs::create_directories(folder);
        return fs::canonical(folder);
    }

    // Without this key SetStartupEntry() leaves no Run value behind. The function returns void
    // because ASSERT_EQ needs that; a failure ends the helper but not the test that called it.
    static void CreateRunKey() {
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kRunKey, KEY_ALL_ACCESS, &hKey, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(hKey);
    }

    // The Run value "Nivlor": 2 when missing, else 0 and the text.
    static LONG ReadRunValue(std::string& strText) {
        HKEY hKey = nullptr;
        LONG lResult = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &hKey);
        // A missing key gives the same ERROR_FILE_NOT_FOUND as a missing value, so a caller cannot
        // tell the two apart.
        if (lResult != ERROR_SUCCESS)
            return lResult;
        char szData[4096] = {};
        // One byte of the zeroed buffer is held back, so szData stays terminated even when the
        // stored data fills all 4095 bytes or has no null of its own.
        DWORD cbData = sizeof szData - 1;
        DWORD dwType = 0;
        lResult =
            RegQueryValueEx(hKey, "Nivlor", &dwType, reinterpret_cast<BYTE*>(szData), &cbData);
        RegCloseKey(hKey);
        if (lResult == ERROR_SUCCESS) {
            // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
            // returns a value.
            EXPECT_EQ(dwType, REG_SZ);
            strText = szData;
        }
        return lResult;
    }

    fs::path AutostartFile() const { return m_pathConfig / "autostart" / "nivlor.desktop"; }

    test::TempRegistry m_registry;
    fs::path m_pathStart;
    fs::path m_pathConfig;
};

// The value is the current directory plus "/nivlor", unquoted although the folder name holds a
// space. No such program exists in the folder, so the entry must not depend on finding it.
TEST_F(StartupTest, RunValueNamesTheProgramInTheCurrentDirectory) {
    CreateRunKey();
    const fs::path work = MakeFolder("work folder");
    fs::current_path(work);

    SetStartupEntry(true);
    std::string strText;
    ASSERT_EQ(ReadRunValue(strText), ERROR_SUCCESS);
    EXPECT_EQ(strText, work.string() + "/nivlor");

    SetStartupEntry(false);
    EXPECT_EQ(ReadRunValue(strText), ERROR_FILE_NOT_FOUND);
    SetStartupEntry(false); // a missing value is no error
    EXPECT_EQ(ReadRunValue(strText), ERROR_FILE_NOT_FOUND);
}

// CreateRunKey() is not called, so the registry half has nowhere to write; the autostart half must
// still do its work.
TEST_F(StartupTest, MissingRunKeyIsNotCreatedButAutostartStillWritten) {
    fs::current_path(MakeFolder("work"));
    SetStartupEntry(true);
    std::string strText;
    EXPECT_EQ(ReadRunValue(strText), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(fs::exists(AutostartFile()));
}

TEST_F(StartupTest, AutostartEntryWrittenAndRemoved) {
    const fs::path work = MakeFolder("my work");
    fs::current_path(work);

    SetStartupEntry(true);
    // The whole text is compared, so the order of the lines and the last newline count as well.
    const std::string strEntry = test::ReadWholeFile(AutostartFile());
    EXPECT_EQ(strEntry, "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Nivlor\n"
                        "Comment=Back Orifice and NetBus protection\n"
                        "Exec=\"" +
                            work.string() +
                            "/nivlor\"\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n");
    // Nothing but the entry itself is left in the folder.
    int nFiles = 0;
    for (const auto& item : fs::directory_iterator(AutostartFile().parent_path())) {
        (void)item;
        ++nFiles;
    }
    EXPECT_EQ(nFiles, 1);

    SetStartupEntry(false);
    EXPECT_FALSE(fs::exists(AutostartFile()));
    // The second removal finds no file and must pass as quietly as the first.
    SetStartupEntry(false);
    EXPECT_FALSE(fs::exists(AutostartFile()));
}

// An unset, empty or relative XDG_CONFIG_HOME falls back to $HOME/.config, which is why HOME is
// set first. Only the path is worked out here, so nothing is written under /etc/xdg-test.
TEST_F(StartupTest, AutostartFileFollowsTheConfigHome) {
    setenv("HOME", m_registry.Folder().c_str(), 1);
    struct Case {
        const char* m_pszConfigHome; // null: unset
        std::string m_strExpected;
    } cases[] = {
        {"/etc/xdg-test", "/etc/xdg-test/autostart/nivlor.desktop"},
        {nullptr, m_registry.Folder() + "/.config/autostart/nivlor.desktop"},
        {"", m_registry.Folder() + "/.config/autostart/nivlor.desktop"},
        {"relative/config", m_registry.Folder() + "/.config/autostart/nivlor.desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pszConfigHome ? c.m_pszConfigHome : "(unset)");
        // setenv() takes no null value, so the unset case goes through unsetenv().
        if (c.m_pszConfigHome)
            setenv("XDG_CONFIG_HOME", c.m_pszConfigHome, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(GetAutostartFilePath(), c.m_strExpected);
    }
}

TEST(DesktopExecTest, ProgramPathIsQuotedThenEscaped) {
    struct Case {
        const char* m_pszProgram;
        const char* m_pszExec;
    } cases[] = {
        {"/opt/nivlor/nivlor", R"("/opt/nivlor/nivlor")"},
        {"/home/a b/nivlor", R"("/home/a b/nivlor")"},
        {"/x/$HOME/nivlor", R"("/x/\\$HOME/nivlor")"},
        {"/x/say \"hi\"/nivlor", R"("/x/say \\"hi\\"/nivlor")"},
        {"/x/back\\slash/nivlor", R"("/x/back\\\\slash/nivlor")"},
        {"/x/`cmd`/nivlor", R"("/x/\\`cmd\\`/nivlor")"},
        {"/x/100%/nivlor", R"("/x/100%%/nivlor")"},
        {"/x/it's;&|<>/nivlor", R"("/x/it's;&|<>/nivlor")"},
        {"/x/tab\there/nivlor", R"("/x/tab\there/nivlor")"},
        {"/x/line\nbreak/nivlor", R"("/x/line\nbreak/nivlor")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pszProgram);
        EXPECT_EQ(MakeDesktopExecValue(c.m_pszProgram), c.m_pszExec);
    }
}

// The desktop's own launcher reads the entry and starts the program from a
// folder whose name needs every kind of quoting.
TEST_F(StartupTest, DesktopLauncherStartsTheProgramFromAnAwkwardFolder) {
    if (system("command -v gio >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    const fs::path work = MakeFolder("work dir $x \"q\" back\\slash it's");
    // Kept outside the work folder, whose apostrophe would end the single quotes around this path
    // in the script.
    const fs::path marker = fs::path(m_registry.Folder()) / "started";
    {
        // The inner scope closes the stream before the launch: the text must have reached the
        // file, and Linux refuses to execute a file that is still open for writing.
        std::ofstream program(work / "nivlor");
        program << "#!/bin/sh\necho started > '" << marker.string() << "'\n";
    }
    // A file made by ofstream has no execute permission.
    fs::permissions(work / "nivlor", fs::perms::owner_all);
    fs::current_path(work);
    SetStartupEntry(true);

    // A launcher that hangs is ended after 20 seconds, and timeout's nonzero status then fails the
    // assertion.
    const std::string strCommand = "timeout 20 gio launch '" + AutostartFile().string() + "'";
    ASSERT_EQ(system(strCommand.c_str()), 0);
    // The launcher may return before the program has run, so the marker is polled for up to 200
    // times 50 ms, ten seconds.
    for (int i = 0; i < 200 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(marker));
}

// ---- work folder ----

class WorkFolderTest : public StartupTest {};

// Both passes share one registry, so the absent case has to come first: the second pass stores a
// value. Each must report failure, show one message and stay in the start folder.
TEST_F(WorkFolderTest, EmptyLocationIsReportedAndLeavesTheDirectory) {
    const fs::path start = MakeFolder("start");
    fs::current_path(start);
    for (const char* pszStored : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(pszStored ? "empty" : "absent");
        if (pszStored) {
            ASSERT_TRUE(WriteProfileString(kSectionSettings, kKeyLocation, pszStored));
        }
        test::CScriptedPrompts prompts;
        EXPECT_FALSE(SetUpWorkFolder(prompts));
        const auto shown = prompts.Shown();
        // Fatal, because shown[0] is read next and must exist.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].m_strText,
                  "Error setting up work folder\nProgram will not work properly.");
        EXPECT_EQ(shown[0].m_strCaption, "Nivlor");
        EXPECT_EQ(shown[0].m_nButtons, MessageButtons::Ok);
        EXPECT_EQ(shown[0].m_nIcon, MessageIcon::Stop);
        EXPECT_EQ(fs::current_path(), start);
    }
}

TEST_F(WorkFolderTest, LocationBecomesTheCurrentDirectory) {
    const fs::path work = MakeFolder("Program Files/Nivlor");
    ASSERT_TRUE(WriteProfileString(kSectionSettings, kKeyLocation, work.c_str()));
    test::CScriptedPrompts prompts;
    EXPECT_TRUE(SetUpWorkFolder(prompts));
    EXPECT_TRUE(prompts.Shown().empty());
    EXPECT_EQ(fs::current_path(), work);
    // Relative names now resolve in the work folder.
    std::ofstream("nivlor.log") << "x";
    EXPECT_TRUE(fs::exists(work / "nivlor.log"));
}

// Unlike an empty location, one that names a missing folder fails silently; only the return value
// tells the caller.
TEST_F(WorkFolderTest, MissingFolderLeavesTheDirectoryWithoutAMessage) {
    const fs::path start = MakeFolder("start");
    fs::current_path(start);
    const std::string strMissing = m_registry.Folder() + "/not there";
    ASSERT_TRUE(WriteProfileString(kSectionSettings, kKeyLocation, strMissing.c_str()));
    test::CScriptedPrompts prompts;
    EXPECT_FALSE(SetUpWorkFolder(prompts));
    EXPECT_TRUE(prompts.Shown().empty());
    EXPECT_EQ(fs::current_path(), start);
}

} // namespace
} // namespace nivlor
