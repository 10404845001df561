// The trojan removal takes the trojan's Linux start-up entries out of the
// watched places, in a home and system folders of the test's own: the
// autostart entry, the unit and its link, the cron lines naming its whole
// path go into "Infected"; entries of other programs stay byte for byte.
#include "disinfect/linux_startup_entries.h"
#include "disinfect/signature_file.h"
#include "platform/win32/registry_key.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "support/sample_trojan.h"
#include "support/temp_registry.h"
#include "support/test_host.h"
#include "support/text_file.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& strText) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << strText;
}

// The value's name carries a label and the kind of watch, split by a semicolon. Its data starts
// with the watched path, and what may follow tells how the entries there are read.
void Watch(const std::string& strNameAndKind, const std::string& strData) {
    CRegKeyHandle key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kRegistryMonitorKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key.Get(), strNameAndKind.c_str(), REG_SZ,
                            reinterpret_cast<const BYTE*>(strData.c_str()),
                            static_cast<DWORD>(strData.size() + 1)),
              ERROR_SUCCESS);
}

// Gives the test a work folder, which is the current directory while it runs, and a system folder
// whose places are registered as watched. The test fills those places itself, so the machine's own
// start-up entries play no part.
class LinuxStartupRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The canonical path has no symbolic links in it, so the paths written into the entries
        // are spelled as the resolved path of a program in this folder would be.
        m_root = fs::canonical(m_registry.Folder());
        m_work = m_root / "work";
        m_system = m_root / "system";
        fs::create_directories(m_work);
        fs::create_directories(m_root / "run");
        m_oldFolder = fs::current_path();
        fs::current_path(m_work);
        ASSERT_TRUE(WriteProfileString("Advanced", "PppPidFolder", (m_root / "run").c_str()));
        Watch("Autostart;FILE_DIR", (m_system / "autostart").string() + ";desktop");
        Watch("Units;FILE_DIR", (m_system / "systemd").string() + ";unit;*.wants");
        Watch("Cron Folder;FILE_DIR", (m_system / "cron.d").string() + ";cron");
        Watch("Crontab;FILE_LN", (m_system / "crontab").string() + ";cron");
        Watch("User Crontab;FILE_LN", (m_system / "user-crontab").string() + ";crontab");
        // Unlike the others, this watch has no format after its path. The test relies on that: the
        // file names the trojan and must still come out unchanged.
        Watch("Bash;FILE_LN", (m_system / "bashrc").string());
    }
    // TearDown runs before the members are destroyed, so the process has left the work folder by
    // the time m_registry goes.
    void TearDown() override { fs::current_path(m_oldFolder); }

    // With the error code passed in, a missing "Infected" folder gives an empty list instead of an
    // exception. The names are sorted because a directory is read in no fixed order.
    std::vector<std::string> InfectedFiles() const {
        std::vector<std::string> astrNames;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(m_work / "Infected", ignored))
            astrNames.push_back(entry.path().filename().string());
        std::sort(astrNames.begin(), astrNames.end());
        return astrNames;
    }

    test::TempRegistry m_registry;
    fs::path m_root, m_work, m_system;

private:
    fs::path m_oldFolder;
};

TEST_F(LinuxStartupRemovalTest, DisinfectMovesTheEntriesNamingTheTrojanIntoInfected) {
    const fs::path folder = m_root / "trojan";
    fs::create_directories(folder);
    test::CSampleTrojan trojan(folder / "patch");
    ASSERT_TRUE(trojan.IsMade());
    const std::string strTrojan = trojan.Path().string();
    // In this entry the path stands in quotes and has an argument after it, so neither may hide
    // the match.
    WriteFile(m_system / "autostart/patch.desktop",
              "[Desktop Entry]\nExec=\"" + strTrojan + "\" --hidden\n");
    WriteFile(m_system / "autostart/editor.desktop", "[Desktop Entry]\nExec=/usr/bin/editor\n");
    WriteFile(m_system / "systemd/patch.service", "[Service]\nExecStart=" + strTrojan + "\n");
    fs::create_directories(m_system / "systemd/multi-user.target.wants");
    // The link names the unit, not the trojan, so it has to be found through the unit it enables.
    fs::create_symlink(m_system / "systemd/patch.service",
                       m_system / "systemd/multi-user.target.wants/patch.service");
    // The trojan's path is only the beginning of this one, which ends in "patch2". A plain
    // substring search would take this unit away too.
    WriteFile(m_system / "systemd/similar.service", "[Service]\nExecStart=" + strTrojan + "2\n");
    // Of these three lines the middle one alone names the trojan; the variable and the other job
    // must be kept in their order.
    const std::string strCronD = "SHELL=/bin/sh\n*/5 * * * * root " + strTrojan +
                                 " -q\n0 1 * * * root /usr/bin/true\n";
    WriteFile(m_system / "cron.d/mixed", strCronD);
    WriteFile(m_system / "crontab", "17 * * * * root run-parts /etc/cron.hourly\n@reboot root " +
                                        strTrojan + "\n");
    // A user's own table has no user column, and here the path sits inside a quoted shell command.
    WriteFile(m_system / "user-crontab", "@reboot sh -c '" + strTrojan + "'\n");
    const std::string strBashrc = "export PATH\n" + strTrojan + " &\n";
    WriteFile(m_system / "bashrc", strBashrc);

    // The signature is taken from the sample made above, and the file goes into the work folder
    // because Load is given a relative name.
    ASSERT_TRUE(test::WriteSignatureFile(m_work / "NIVLOR.SIG", {trojan.Signature(kKindNetBus1)}));
    ASSERT_TRUE(trojan.Start());
    test::CScriptedPrompts prompts;
    // The answer has to be queued before the scan, which asks its question while it runs.
    prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);
    CSignatureFile signatures(prompts);
    signatures.Load("NIVLOR.SIG");
    EXPECT_TRUE(signatures.ScanProcesses(kKindNetBus1));
    EXPECT_TRUE(trojan.EndsBy(SIGKILL));

    EXPECT_FALSE(fs::exists(m_system / "autostart/patch.desktop"));
    EXPECT_FALSE(fs::exists(m_system / "systemd/patch.service"));
    // is_symlink looks at the link itself. exists would follow it and return false for a link left
    // dangling by the moved unit, so it could not show that the link is gone.
    EXPECT_FALSE(fs::is_symlink(m_system / "systemd/multi-user.target.wants/patch.service"));
    EXPECT_TRUE(fs::exists(m_system / "autostart/editor.desktop"));
    EXPECT_TRUE(fs::exists(m_system / "systemd/similar.service"));
    EXPECT_EQ(test::ReadWholeFile(m_system / "cron.d/mixed"),
              "SHELL=/bin/sh\n0 1 * * * root /usr/bin/true\n");
    EXPECT_EQ(test::ReadWholeFile(m_system / "crontab"),
              "17 * * * * root run-parts /etc/cron.hourly\n");
    // A table that loses its last line stays behind as an empty file.
    EXPECT_EQ(test::ReadWholeFile(m_system / "user-crontab"), "");
    EXPECT_EQ(test::ReadWholeFile(m_system / "bashrc"), strBashrc); // not a cron table
    // The extension gives way to a number that counts up when the stem is taken. Four things here
    // have the stem "patch": the program, the desktop entry, the unit and its link, hence 000 to
    // 003.
    EXPECT_EQ(InfectedFiles(), (std::vector<std::string>{"crontab.000", "mixed.000", "patch.000",
                                                         "patch.001", "patch.002", "patch.003",
                                                         "user-crontab.000"}));
    // For a cron table "Infected" receives the removed lines, not a copy of the whole table.
    EXPECT_EQ(test::ReadWholeFile(m_work / "Infected/mixed.000"),
              "*/5 * * * * root " + strTrojan + " -q\n");
    EXPECT_EQ(test::ReadWholeFile(m_work / "Infected/crontab.000"),
              "@reboot root " + strTrojan + "\n");
}

} // namespace
} // namespace nivlor
