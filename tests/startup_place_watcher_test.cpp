// The registry monitor over the places Linux starts programs from: a folder
// whose files are the items and whole files whose lines are, in a home and
// system folders of the test's own, with the questions and the exact undo of
// No; the program's own start-up entry, and a fresh profile's default watch
// list on a machine without a Windows folder.
#include "inspect/registry_monitor.h"
#include "platform/win32/reg_file_import.h"
#include "settings/settings.h"
#include "settings/startup_entry.h"
#include "support/registry_monitor_sandbox.h"
#include "support/text_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nivlor {
namespace {

using test::ChangedQuestion;
using test::NewQuestion;

namespace fs = std::filesystem;

// Drives CRegistryMonitor over start-up folders, files and registry values in a sandbox, then
// checks the questions asked, the bytes left on disk and the rows shown. A typical test writes a
// first state, calls Watch, lets Initialise record it, makes a change, queues answers and ticks.
// Answers must be queued before the ticks that ask. The prompts keep their questions for a whole
// test, so later checks count on from earlier ones. The case of a user without rights runs in a
// forked child, which reports by its exit status.
void WriteFile(const fs::path& path, const std::string& strText) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << strText;
}

// Adds the bytes as they are, with no line end before them, so text written after an unfinished
// last line lengthens that line.
void AppendFile(const fs::path& path, const std::string& strText) {
    std::ofstream(path, std::ios::binary | std::ios::app) << strText;
}

class StartupPlaceWatcherTest : public test::RegistryMonitorSandbox {
protected:
    void SetUp() override {
        // The base class comes first, because the folders made next lie under its m_root.
        RegistryMonitorSandbox::SetUp();
        m_home = m_root / "home";
        m_system = m_root / "system";
        fs::create_directories(m_home);
        fs::create_directories(m_system);
        Remember("HOME", m_home.string());
        // A set XDG_CONFIG_HOME would, by the desktop convention, put the configuration folder
        // somewhere other than the ~/.config the tests write to.
        Remember("XDG_CONFIG_HOME", "");
        Remember("WINEPREFIX", "");
        g_bEnabledRegmon = true;
    }
    void TearDown() override {
        // Values go back in the order they were recorded, so a name should be remembered once per
        // test: with two entries the later one, holding the test's own value, would win.
        for (const auto& [strName, strOld] : m_aEnvironment)
            if (strOld)
                setenv(strName.c_str(), strOld->c_str(), 1);
            else
                unsetenv(strName.c_str());
        RegistryMonitorSandbox::TearDown();
    }
    // Sets the variable for the test (empty: unset), to be put back after.
    void Remember(const std::string& strName, const std::string& strValue) {
        // The old value is copied into the list before setenv or unsetenv can invalidate this
        // pointer. A null pointer is kept as nullopt, so that TearDown can tell an unset variable
        // from an empty one.
        const char* pszOld = std::getenv(strName.c_str());
        m_aEnvironment.emplace_back(strName, pszOld ? std::optional<std::string>(pszOld)
                                                    : std::nullopt);
        if (strValue.empty())
            unsetenv(strName.c_str());
        else
            setenv(strName.c_str(), strValue.c_str(), 1);
    }

    // A tick after each of a few seconds' worth: the monitor reads a file
    // again until its times lie far enough back.
    static void Ticks(CRegistryMonitor& monitor, int nTicks = 3) {
        for (int n = 0; n < nTicks; ++n)
            monitor.Tick();
    }
    std::vector<std::string> InfectedFiles() const {
        std::vector<std::string> astrNames;
        std::error_code ignored;
        // With the error code an absent folder gives an empty list where the plain form would
        // throw. The order is whatever the file system returns, so sort the names before comparing
        // more than one.
        for (const auto& entry : fs::directory_iterator(m_work / "Infected", ignored))
            astrNames.push_back(entry.path().filename().string());
        return astrNames;
    }

    fs::path m_home, m_system;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_aEnvironment;
};

TEST_F(StartupPlaceWatcherTest, AutostartEntryAddedIsAskedAboutAndNoMovesItToInfected) {
    const fs::path folder = m_home / ".config/autostart";
    // Written before Initialise, so it belongs to the recorded state and raises no question.
    WriteFile(folder / "editor.desktop", "[Desktop Entry]\nExec=/usr/bin/editor\n");
    // The first string is the location's name and kind, the second its path and file format. The
    // tilde leads to the sandbox because SetUp set HOME.
    Watch("User Autostart;FILE_DIR", "~/.config/autostart;desktop");
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    const std::string strEntry = "[Desktop Entry]\nType=Application\nExec=/tmp/evil --hide\n";
    WriteFile(folder / "update.desktop", strEntry);
    m_prompts.QueueAnswer(MessageResult::No);
    Ticks(monitor);
    // The question shows the command from the Exec line, not the text of the file, and there is
    // none about editor.desktop.
    EXPECT_EQ(Questions(), (std::vector<std::string>{
                               NewQuestion("User Autostart", "update.desktop", "/tmp/evil --hide")}));
    EXPECT_FALSE(fs::exists(folder / "update.desktop"));
    EXPECT_TRUE(fs::exists(folder / "editor.desktop"));
    // The file keeps its stem and gets a number for its extension: update.desktop becomes
    // update.000.
    EXPECT_EQ(InfectedFiles(), (std::vector<std::string>{"update.000"}));
    // The file is moved with its bytes unchanged, so nothing of the refused entry is lost.
    EXPECT_EQ(test::ReadWholeFile(m_work / "Infected/update.000"), strEntry);
    const auto& aItems = monitor.Rows().Rows().at(0).m_aItems;
    ASSERT_EQ(aItems.size(), 1u);
    EXPECT_EQ(aItems[0], (RegistryItemRow{"editor.desktop", "/usr/bin/editor"}));
}

TEST_F(StartupPlaceWatcherTest, ChangedExecStartOfAUserUnitNoRestoresTheFileByteForByte) {
    const fs::path unit = m_home / ".config/systemd/user/sync.service";
    // The CRLF line ends and blank lines would show up an undo that rewrote the unit from its
    // parsed parts instead of from its old bytes.
    const std::string strOld = "[Unit]\r\nDescription=Sync\r\n\r\n[Service]\r\nExecStart=/usr/bin/sync-files\r\n";
    WriteFile(unit, strOld);
    fs::create_directories(m_home / ".config/systemd/user/default.target.wants");
    fs::create_symlink(unit, m_home / ".config/systemd/user/default.target.wants/sync.service");
    // The third part, *.wants, makes the links in such subfolders items of this location too.
    Watch("User Units;FILE_DIR", "~/.config/systemd/user;unit;*.wants");
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    // Two items: the unit itself and the link to it, which is named with its subfolder and shows
    // the command of the unit it points at.
    ASSERT_EQ(monitor.Rows().Rows().at(0).m_aItems.size(), 2u);
    EXPECT_EQ(monitor.Rows().Rows().at(0).m_aItems[0],
              (RegistryItemRow{"default.target.wants/sync.service", "/usr/bin/sync-files"}));

    WriteFile(unit, "[Unit]\r\nDescription=Sync\r\n\r\n[Service]\r\nExecStart=/tmp/evil\r\n");
    m_prompts.QueueAnswer(MessageResult::No);
    Ticks(monitor);
    // The link still points at the same unit: only the unit's bytes changed.
    EXPECT_EQ(Questions(), (std::vector<std::string>{ChangedQuestion(
                               "User Units", "sync.service", "/tmp/evil", "/usr/bin/sync-files")}));
    // The undo must put the old bytes back into the file in place, leaving the link that leads to
    // it as it was.
    EXPECT_EQ(test::ReadWholeFile(unit), strOld);
    EXPECT_TRUE(fs::is_symlink(m_home / ".config/systemd/user/default.target.wants/sync.service"));

    // A link added to a wants folder is a new item shown by what it starts.
    fs::create_symlink(unit, m_home / ".config/systemd/user/default.target.wants/again.service");
    m_prompts.QueueAnswer(MessageResult::No);
    Ticks(monitor);
    // The first question is still in the list, so the new one is at index 1; the assertion stops
    // the test before an index past the end.
    ASSERT_EQ(Questions().size(), 2u);
    EXPECT_EQ(Questions()[1], NewQuestion("User Units", "default.target.wants/again.service",
                                          "/usr/bin/sync-files"));
    // is_symlink looks at the link itself, whereas exists would follow it to the unit.
    EXPECT_FALSE(fs::is_symlink(m_home / ".config/systemd/user/default.target.wants/again.service"));
    // The link is what gets moved, not the unit it leads to, so the Infected folder holds a
    // symbolic link.
    EXPECT_TRUE(fs::is_symlink(m_work / "Infected/again.000"));
}

TEST_F(StartupPlaceWatcherTest, ALineAppendedToACrontabOrToPreloadNoTakesOutThatLineOnly) {
    struct Case {
        const char* m_pszName;
        const char* m_pszFile;
        const char* m_pszData;
        // The text before the change, and below it the whole line as the question will show it.
        // Where the old text has no line end, the line begins with that old text.
        std::string m_strBefore;
        std::string m_strLine;
    };
    const Case aCases[] = {
        {"Crontab", "crontab", ";cron",
         "SHELL=/bin/sh\n# m h dom mon dow user\tcommand\n17 * * * *\troot\tcd / && run-parts "
         "--report /etc/cron.hourly\n",
         "* * * * * root /tmp/.x/miner"},
        {"Preload", "ld.so.preload", "", "", "/tmp/libhide.so"},
        {"Preload with a line", "ld.so.preload", "", "/usr/lib/libkeep.so\n", "/tmp/libhide.so"},
        // Written on after a last line without a line end, the line grew.
        {"Preload without a last line end", "ld.so.preload", "", "/usr/lib/libkeep.so",
         "/usr/lib/libkeep.so/tmp/libhide.so"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        // The rows share one registry and some share a file name, so what an earlier row left
        // under this key must go before the next location is set up.
        RegDeleteKey(HKEY_CURRENT_USER, kRegistryMonitorKey);
        const fs::path file = m_system / testCase.m_pszFile;
        WriteFile(file, testCase.m_strBefore);
        Watch(std::string(testCase.m_pszName) + ";FILE_LN",
              file.string() + testCase.m_pszData);
        // The prompts collect questions over all rows; from here on only those of this row are
        // compared.
        const std::size_t nAsked = Questions().size();
        CRegistryMonitor monitor(m_prompts);
        monitor.Initialise();
        // Adds just the part of the line that is not in the file yet. After a final newline that
        // is the whole line; in the last row the 19 characters of "/usr/lib/libkeep.so" are
        // skipped and "/tmp/libhide.so" is written straight after them.
        AppendFile(file, testCase.m_strLine.substr(testCase.m_strBefore.ends_with('\n')
                                                       ? 0
                                                       : testCase.m_strBefore.size()) +
                             "\n");
        m_prompts.QueueAnswer(MessageResult::No);
        Ticks(monitor);
        const std::vector<std::string> astrAsked = Questions();
        EXPECT_EQ(std::vector<std::string>(astrAsked.begin() + nAsked, astrAsked.end()),
                  (std::vector<std::string>{
                      NewQuestion(testCase.m_pszName, testCase.m_strLine, testCase.m_strLine)}));
        // In the last row the grown line goes back to its old text and keeps the newline that the
        // append brought, so the file ends as "/usr/lib/libkeep.so" with a line end. In the other
        // rows the bytes are exactly those from before.
        EXPECT_EQ(test::ReadWholeFile(file), testCase.m_strBefore +
                                                 (testCase.m_strBefore.ends_with('\n') ||
                                                          testCase.m_strBefore.empty()
                                                      ? ""
                                                      : "\n"));
    }
}

TEST_F(StartupPlaceWatcherTest, ThreeNewLinesAnsweredNoNoYesLoseExactlyTheTwoRefused) {
    const fs::path bashrc = m_home / ".bashrc";
    WriteFile(bashrc, "# ~/.bashrc\n\nHISTSIZE=1000\nalias ll='ls -l'\n");
    Watch("Bash Start-up;FILE_LN", "~/.bashrc");
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    // The new lines stand near the start, in the middle and at the end, so taking out the first
    // moves the place of the second; a position noted before the first cut would no longer fit.
    WriteFile(bashrc, "# ~/.bashrc\n/tmp/a &\n\nHISTSIZE=1000\n/tmp/b &\nalias ll='ls -l'\n"
                      "export EDITOR=vi\n");
    // The answers are used up in the order of the questions, which follows the lines of the file:
    // No for /tmp/a, No for /tmp/b, Yes for the export line.
    m_prompts.QueueAnswer(MessageResult::No);
    m_prompts.QueueAnswer(MessageResult::No);
    m_prompts.QueueAnswer(MessageResult::Yes);
    Ticks(monitor);
    EXPECT_EQ(Questions(), (std::vector<std::string>{
                               NewQuestion("Bash Start-up", "/tmp/a &", "/tmp/a &"),
                               NewQuestion("Bash Start-up", "/tmp/b &", "/tmp/b &"),
                               NewQuestion("Bash Start-up", "export EDITOR=vi", "export EDITOR=vi")}));
    // The comment and the blank line are no items, yet they must survive the cuts around them.
    EXPECT_EQ(test::ReadWholeFile(bashrc),
              "# ~/.bashrc\n\nHISTSIZE=1000\nalias ll='ls -l'\nexport EDITOR=vi\n");
    // The accepted line is now recorded, so it raises no question in the second half of the test.
    EXPECT_EQ(monitor.Rows().Rows().at(0).m_aItems.back().m_strName, "export EDITOR=vi");

    // Two lines alike, one recorded and two more added: both refused go.
    AppendFile(bashrc, "alias ll='ls -l'\nalias ll='ls -l'\n");
    m_prompts.QueueAnswer(MessageResult::No);
    m_prompts.QueueAnswer(MessageResult::No);
    Ticks(monitor);
    // Three questions from the first round and two from this one.
    EXPECT_EQ(Questions().size(), 5u);
    // The recorded line keeps its plain name and the added ones become #2 and #3. The number
    // belongs to the name alone; the data shown is the line's own text.
    EXPECT_EQ(Questions().back(), NewQuestion("Bash Start-up", "alias ll='ls -l' #3",
                                              "alias ll='ls -l'"));
    EXPECT_EQ(test::ReadWholeFile(bashrc),
              "# ~/.bashrc\n\nHISTSIZE=1000\nalias ll='ls -l'\nexport EDITOR=vi\n");
}

TEST_F(StartupPlaceWatcherTest, TheProgramsOwnStartUpEntryIsNotAskedAboutAndAnyOtherIs) {
    constexpr const char* kRunPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    CRegKeyHandle run;
    CreateKey(kRunPath, run);
    Watch("Machine Run;REG_VAL", std::string("HKEY_LOCAL_MACHINE\\") + kRunPath);
    Watch("User Autostart;FILE_DIR", "~/.config/autostart;desktop");
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    // Called after Initialise, so both entries are changes since the recorded state and would be
    // asked about if they were not the program's own.
    SetStartupEntry(true);
    Ticks(monitor);
    EXPECT_TRUE(Questions().empty());
    const std::string strProgram = GetStartupProgramPath();
    // The entry is not asked about, but it is not hidden either: it is recorded and shown like
    // other items.
    EXPECT_EQ(monitor.Rows().Rows().at(0).m_aItems.at(0),
              (RegistryItemRow{"Nivlor", strProgram}));
    EXPECT_EQ(monitor.Rows().Rows().at(1).m_aItems.at(0).m_strName, "nivlor.desktop");

    // The same name with other data, at either place, is asked about.
    SetString(run.Get(), "Nivlor", "/tmp/evil");
    WriteFile(m_home / ".config/autostart/nivlor.desktop", "[Desktop Entry]\nExec=/tmp/evil\n");
    // One No for the registry value and one for the desktop file.
    m_prompts.QueueAnswer(MessageResult::No);
    m_prompts.QueueAnswer(MessageResult::No);
    Ticks(monitor);
    ASSERT_EQ(Questions().size(), 2u);
    // The registry location was watched first and is asked about first. Its old data is the
    // program path, which shows that the unasked entry had been recorded.
    EXPECT_EQ(Questions()[0], ChangedQuestion("Machine Run", "Nivlor", "/tmp/evil", strProgram));
    // No must bring back the exact text the program writes for its own entry.
    EXPECT_EQ(test::ReadWholeFile(m_home / ".config/autostart/nivlor.desktop"),
              MakeAutostartFileText(strProgram));
    // Written again by the program after the user turned it off and on.
    SetStartupEntry(false);
    SetStartupEntry(true);
    Ticks(monitor);
    EXPECT_EQ(Questions().size(), 2u);
}

// Run as a user who is not root, in a child process: a system folder the
// user may not read is said once in the log, not at every tick; No for a new
// line of a file only root may write says so once, names the file and records
// the line, so the question does not come back.
TEST_F(StartupPlaceWatcherTest, AUserWithoutRightsIsToldOnceAndNotAskedAgain) {
    constexpr uid_t kNobody = 65534;
    const fs::path secret = m_system / "sudoers.d";
    const fs::path preload = m_system / "ld.so.preload";
    const fs::path user = m_root / "user";
    WriteFile(secret / "admin", "admin ALL=(ALL) ALL\n");
    WriteFile(preload, "/usr/lib/libkeep.so\n");
    // Root's alone, so listing the folder fails for the child. The preload file next gets 0644,
    // which lets the child read it but not write it: the two cases this test tells apart.
    fs::permissions(secret, fs::perms(0700));
    fs::permissions(preload, fs::perms(0644));
    fs::create_directories(user / "work");
    // The child works in its own folder and not in m_work, so it needs its own copy.
    fs::copy_file(m_work / "BO2K.SIG", user / "work/BO2K.SIG");
    // The test's folders are root's; the user reaches its own below them.
    for (fs::path folder = user; folder != folder.root_path(); folder = folder.parent_path())
        if (folder == fs::path(m_registry.Folder()).parent_path())
            break;
        else
            fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
    // The child must be able to pass through this folder; otherwise the preload file would be out
    // of its reach too, and not just the sudoers folder.
    fs::permissions(m_system, fs::perms(0755));
    ASSERT_EQ(chown(user.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown((user / "work").c_str(), kNobody, kNobody), 0);
    // One pipe each way keeps the two processes in step: the child reports that its monitor is
    // initialised, the parent then changes the file and lets the child go on.
    int aToChild[2], aToParent[2];
    ASSERT_EQ(pipe(aToChild), 0);
    ASSERT_EQ(pipe(aToParent), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // Failed assertions here would not reach the parent's test result, so the child reports by
    // status. It leaves with _exit, which runs neither the fixture's TearDown nor the parent's
    // exit handlers.
    if (pid == 0) {
        char c = 0;
        // Groups go before the user id, since the right to change them is lost with it. The store
        // is opened after that, as a file in the user's own folder.
        if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0 || chdir((user / "work").c_str()) != 0 ||
            OpenRegistryStore((user / "registry.db").string()) != ERROR_SUCCESS)
            _exit(10);
        Watch("Sudoers Folder;FILE_DIR", secret.string());
        Watch("Preload;FILE_LN", preload.string());
        test::CScriptedPrompts prompts;
        test::CRecordingLogWindow log;
        CRegistryMonitor monitor(prompts, &log);
        monitor.Initialise();
        // The byte goes out only after Initialise, so the line the parent adds cannot slip into
        // the recorded state.
        if (write(aToParent[1], &c, 1) != 1 || read(aToChild[0], &c, 1) != 1)
            _exit(11);
        // More ticks than one notice needs, so that a repeated log line, question or note would
        // show up in the counts below.
        for (int n = 0; n < 6; ++n)
            monitor.Tick();
        std::vector<std::string> astrQuestions, astrNotes;
        // Yes/No messages are the questions; other messages are notes that just inform the user.
        for (const test::ShownMessage& shown : prompts.Shown())
            (shown.m_nButtons == MessageButtons::YesNo ? astrQuestions : astrNotes)
                .push_back(shown.m_strText);
        int nUnreadable = 0;
        for (const std::string& strLine : log.Lines())
            nUnreadable += strLine == "The watched folder " + secret.string() +
                                          " cannot be read (Permission denied): it is not "
                                          "watched while that holds";
        const std::string strNote =
            "Nivlor cannot undo this change: changing " + preload.string() +
            " needs root (Permission denied).\nThe change stays and is recorded as seen, so it "
            "is not asked about again; run Nivlor as root to undo changes there.";
        // A count of 0 would mean the user was never told, more than 1 that the notice came again
        // at a later tick.
        if (nUnreadable != 1)
            _exit(12);
        if (astrQuestions != std::vector<std::string>{NewQuestion("Preload", "/tmp/libhide.so",
                                                                  "/tmp/libhide.so")})
            _exit(13);
        if (astrNotes != std::vector<std::string>{strNote}) {
            // The exit status says only that the notes differ, so the texts go to stderr for
            // whoever reads the failure.
            for (const std::string& strShown : astrNotes)
                std::fprintf(stderr, "shown: %s\n", strShown.c_str());
            _exit(14);
        }
        const auto& aRows = monitor.Rows().Rows();
        // The unreadable folder is marked in its row. The preload row has two items, libkeep and
        // the refused libhide, because a change that cannot be undone is recorded as seen.
        if (aRows.at(0).m_strNote != kFileUnreadable || aRows.at(1).m_aItems.size() != 2)
            _exit(15);
        _exit(0);
    }
    char c = 0;
    // Waits for the child's byte; appending earlier could make the new line part of what
    // Initialise records.
    ASSERT_EQ(read(aToParent[0], &c, 1), 1);
    // The parent is still root and may write the file, as a system change made by root would.
    AppendFile(preload, "/tmp/libhide.so\n");
    ASSERT_EQ(write(aToChild[1], &c, 1), 1);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0) << "10 set-up, 11 pipe, 12 log, 13 questions, 14 notes, "
                                          "15 rows";
    // The refused line is still there, as the child had no right to take it out and the note says
    // that the change stays.
    EXPECT_EQ(test::ReadWholeFile(preload), "/usr/lib/libkeep.so\n/tmp/libhide.so\n");
    for (int fd : {aToChild[0], aToChild[1], aToParent[0], aToParent[1]})
        close(fd);
}

TEST_F(StartupPlaceWatcherTest, AFreshProfileWithoutAWindowsFolderReadsNothingAtTheRoot) {
    // WINEPREFIX is already unset by SetUp; with this variable gone too, the monitor finds no
    // Windows folder.
    unsetenv("NIVLOR_WINDIR");
    const WholeFile watchList =
        ReadWholeFile(std::string(NIVLOR_SOURCE_DIR) + "/resources/registry/watch_list.reg");
    ASSERT_TRUE(watchList.Succeeded());
    std::string strError;
    // The test reads the watch list the program ships with, so an edit to that file can change the
    // numbers and positions expected below.
    ASSERT_TRUE(ImportRegFileText(watchList.m_strBytes, strError)) << strError;
    // These keys are made before Initialise, so they are part of the first state and not a change
    // found later.
    for (const char* pszKey : {"Software\\Microsoft\\Windows\\CurrentVersion\\RunServices",
                               "Software\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce",
                               "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                               "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"}) {
        CRegKeyHandle key;
        CreateKey(pszKey, key);
    }
    // The user's Run key lies under HKEY_CURRENT_USER and is created separately from the ones
    // above.
    CRegKeyHandle userRun;
    ASSERT_EQ(userRun.Create(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                             KEY_ALL_ACCESS),
              ERROR_SUCCESS);
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    // The number of locations in watch_list.reg. Adding or removing one means changing this, the
    // row count further down and perhaps the row indexes 5 and 7.
    ASSERT_EQ(g_nLocations, 21);
    std::vector<std::string> astrKinds;
    for (int j = 0; j < g_nLocations; ++j) {
        const WatchLocation& location = monitor.Snapshot().Location(j);
        SCOPED_TRACE(location.m_strName);
        if (location.m_strKind == kKindFileLines) {
            EXPECT_EQ(location.m_strFile, "");
        } else if (IsFileKind(location.m_strKind)) {
            // Joining an empty folder name with "/win.ini" gives "/win.ini", whose parent is the
            // root. A location like that would watch a file that has nothing to do with Windows.
            EXPECT_NE(fs::path(location.m_strFile).parent_path(), fs::path("/"));
        }
        EXPECT_NE(location.m_strFile, "/win.ini");
        EXPECT_NE(location.m_strFile, "/system.ini");
    }
    EXPECT_EQ(monitor.Snapshot().FindLocation("User Autostart").m_strFile,
              (m_home / ".config/autostart").string());
    EXPECT_EQ(monitor.Snapshot().FindLocation("Machine Services").m_strKind, "REG_VAL");
    const std::vector<RegistryLocationRow>& aRows = monitor.Rows().Rows();
    // Each location keeps its row even when there is nothing to read for it, so rows and locations
    // have the same count.
    ASSERT_EQ(aRows.size(), 21u);
    for (const RegistryLocationRow& row : aRows)
        EXPECT_FALSE(row.m_strName.empty());
    EXPECT_EQ(aRows.at(5).m_strName, "Win.ini");
    // The row says why it has no items instead of looking like a file that was read and found
    // empty.
    EXPECT_EQ(aRows.at(5).m_strNote, kNoWindowsFolder);
    EXPECT_TRUE(aRows.at(5).m_bFileLocation);
    EXPECT_EQ(aRows.at(7).m_strNote, kFileAbsent); // no ~/.config/autostart in the new home
    // A file or folder that was absent at the start and still is counts as no change, so a new
    // profile starts without questions.
    Ticks(monitor, 2);
    EXPECT_TRUE(Questions().empty());
}

} // namespace
} // namespace nivlor
