// The registry monitor's ticks on a registry that another process
// (nivlor-reg) changes and on real win.ini and system.ini files, the
// services start-up check and deletions from the Registry tab.
#include "disinfect/bo2k_check.h"
#include "inspect/registry_monitor.h"
#include "platform/files/file_change_stamp.h"
#include "platform/files/whole_file.h"
#include "platform/text/shown_text.h"
#include "settings/settings.h"
#include "support/registry_monitor_sandbox.h"
#include "support/text_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <utility>
#include <vector>

namespace nivlor {
namespace {

using test::ChangedQuestion;
using test::NewQuestion;

// Two spellings of one key: this one, with its root, goes on the nivlor-reg command line, while
// kRunPath goes to functions that take the root apart or have it put in front. A change to one
// needs the same change to the other, or the tests would write to one key and watch another.
constexpr const char* kRunKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Goes straight to the registry and not through the monitor, so a test sees what is really stored.
// For a value that is gone the result stays as constructed, and the tests recognise that by the
// type REG_NONE.
RegValue ReadRunValue(const std::string& strName) {
    CRegKeyHandle key;
    RegValue value;
    if (key.Open(HKEY_LOCAL_MACHINE, kRunPath, KEY_READ) == ERROR_SUCCESS)
        ReadValue(key.Get(), strName, value);
    return value;
}

// This process's resident memory in kB.
long ResidentKilobytes() {
    // The file holds lines such as "VmRSS:    5120 kB". Reading word by word makes the number the
    // next word after the label, so 5120 is returned; without such a line the result is 0.
    std::ifstream status("/proc/self/status");
    std::string strWord;
    while (status >> strWord)
        if (strWord == "VmRSS:") {
            long nKilobytes = 0;
            status >> nKilobytes;
            return nKilobytes;
        }
    return 0;
}

// Keeps the order in which the questions were shown and leaves out errors and reports, which have
// other buttons. Tests with their own prompts object use it.
std::vector<std::string> QuestionsOf(const test::CScriptedPrompts& prompts) {
    std::vector<std::string> astrTexts;
    for (const test::ShownMessage& shown : prompts.Shown())
        if (shown.m_nButtons == MessageButtons::YesNo)
            astrTexts.push_back(shown.m_strText);
    return astrTexts;
}

class RegistryWatcherTest : public test::RegistryMonitorSandbox {
protected:
    void SetUp() override {
        // The base comes first, because CreateKey, SetString and Watch below work on the sandbox
        // it prepares.
        RegistryMonitorSandbox::SetUp();
        CRegKeyHandle run;
        CreateKey(kRunPath, run);
        SetString(run.Get(), "Nivlor", "/opt/nivlor/nivlor");
        // The part before the semicolon is the name that questions and DeleteEntry use for this
        // location. It is watched first, so it has index 0 in the rows and in both snapshots.
        Watch("Machine Run;REG_VAL", std::string("HKEY_LOCAL_MACHINE\\") + kRunPath);
        g_bEnabledRegmon = true;
    }
    void TearDown() override {
        // The flag is a global that outlives the test. Without this, a test that switched it off
        // and then stopped at a failed assertion would leave the monitor disabled for the next
        // one.
        g_bEnabledRegmon = true;
        RegistryMonitorSandbox::TearDown();
    }

    // Locations are numbered in the order of the Watch calls. The rows are returned as a copy, so
    // a later tick cannot change what a test holds, and at() throws on a wrong index instead of
    // reading past the end.
    std::vector<RegistryItemRow> RowsOf(const CRegistryMonitor& monitor, int nLocation) const {
        return monitor.Rows().Rows().at(nLocation).m_aItems;
    }
};

TEST_F(RegistryWatcherTest, NewValueYesIsRecordedAndAskedOnce) {
    CRegistryMonitor monitor(m_prompts);
    // Takes the state that later ticks are compared with. The Nivlor value from SetUp is already
    // in it, so it raises no question.
    monitor.Initialise();
    RunReg({"add", kRunKey, "/v", "Tool", "/t", "REG_SZ", "/d", "/opt/tool -q", "/f"});
    m_prompts.QueueAnswer(MessageResult::Yes);
    monitor.Tick();
    // No answer is queued for this second tick: had Yes not been recorded, a second question would
    // appear in the list checked below.
    monitor.Tick();
    EXPECT_EQ(Questions(),
              (std::vector<std::string>{NewQuestion("Machine Run", "Tool", "/opt/tool -q")}));
    const test::ShownMessage shown = m_prompts.Shown().at(0);
    EXPECT_EQ(shown.m_nIcon, MessageIcon::Information);
    EXPECT_TRUE(shown.m_bSystemModal);
    const auto aRows = RowsOf(monitor, 0);
    // Nivlor from SetUp comes first and the accepted value after it, so Tool is at index 1.
    ASSERT_EQ(aRows.size(), 2u);
    EXPECT_EQ(aRows[1].m_strName, "Tool");
    EXPECT_EQ(aRows[1].m_strValue, "/opt/tool -q");
    EXPECT_EQ(ReadRunValue("Tool").m_dwType, REG_SZ);
}

TEST_F(RegistryWatcherTest, NewValueNoIsDeleted) {
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    RunReg({"add", kRunKey, "/v", "Tool", "/d", "/opt/tool", "/f"});
    m_prompts.QueueAnswer(MessageResult::No);
    monitor.Tick();
    // The value is gone from the registry by now, so it no longer differs from the record and the
    // count stays at one.
    monitor.Tick();
    EXPECT_EQ(Questions().size(), 1u);
    EXPECT_EQ(ReadRunValue("Tool").m_dwType, REG_NONE);
    // The neighbour in the same key must survive the deletion.
    EXPECT_EQ(ReadRunValue("Nivlor").m_dwType, REG_SZ);
}

TEST_F(RegistryWatcherTest, ChangedValueNoWritesTheOldDataBackWithItsType) {
    CRegKeyHandle run;
    CreateKey(kRunPath, run);
    // The zero after "old" ends the text that is shown, yet two more bytes follow. An undo that
    // went through the text would lose them and the type, so the test compares the bytes.
    const BYTE abOld[] = {'o', 'l', 'd', 0, 0xff, 1};
    RegSetValueEx(run.Get(), "Blob", REG_BINARY, abOld, sizeof abOld);
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    RunReg({"add", kRunKey, "/v", "Nivlor", "/d", "/tmp/evil", "/f"});
    // The hex digits are the bytes o, l, d, 0, 0: five bytes against the recorded six, with the
    // same text up to the first zero. Only a comparison of the whole data notices this change.
    RunReg({"add", kRunKey, "/v", "Blob", "/t", "REG_BINARY", "/d", "6f6c640000", "/f"});
    // No answer is queued for the two questions, and the checks that follow expect the effect of
    // No for both.
    monitor.Tick();
    // The text shown of Blob is the same, yet its bytes changed.
    EXPECT_EQ(Questions(),
              (std::vector<std::string>{
                  ChangedQuestion("Machine Run", "Nivlor", "/tmp/evil", "/opt/nivlor/nivlor"),
                  ChangedQuestion("Machine Run", "Blob", "old", "old")}));
    const RegValue nivlor = ReadRunValue("Nivlor");
    EXPECT_EQ(nivlor.m_dwType, REG_SZ);
    EXPECT_EQ(ItemText(nivlor.m_abData), "/opt/nivlor/nivlor");
    const RegValue blob = ReadRunValue("Blob");
    EXPECT_EQ(blob.m_dwType, REG_BINARY);
    EXPECT_EQ(blob.m_abData, std::vector<BYTE>(abOld, abOld + sizeof abOld));
    // The undo made the registry equal to the record again, so its own writes must not be taken
    // for a new change.
    monitor.Tick();
    EXPECT_EQ(Questions().size(), 2u);
}

TEST_F(RegistryWatcherTest, ChangedValueYesShowsTheNewValue) {
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    RunReg({"add", kRunKey, "/v", "Nivlor", "/d", "/opt/nivlor/nivlor -q", "/f"});
    m_prompts.QueueAnswer(MessageResult::Yes);
    monitor.Tick();
    monitor.Tick();
    EXPECT_EQ(Questions().size(), 1u);
    // Yes makes the new data the recorded data, and the row follows it. Row 0 is still Nivlor,
    // since the change does not move the value.
    EXPECT_EQ(RowsOf(monitor, 0).at(0).m_strValue, "/opt/nivlor/nivlor -q");
}

TEST_F(RegistryWatcherTest, RemovedValueIsNeverReportedAndTwoNewAreAskedInReadOrder) {
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    // The removal happens together with two additions, so the registry is certainly read again.
    // The exact list below then shows that nothing was said about Nivlor.
    RunReg({"delete", kRunKey, "/v", "Nivlor", "/f"});
    RunReg({"add", kRunKey, "/v", "First", "/d", "1", "/f"});
    RunReg({"add", kRunKey, "/v", "Second", "/d", "2", "/f"});
    monitor.Tick();
    EXPECT_EQ(Questions(), (std::vector<std::string>{NewQuestion("Machine Run", "First", "1"),
                                                     NewQuestion("Machine Run", "Second", "2")}));
}

// Answers its question only after the monitor's next tick has come, as the
// modal loop of a message box lets timer messages in.
class CTickingPrompts : public test::CScriptedPrompts {
public:
    // Stays null until the test sets it, so a message box shown during Initialise would not tick a
    // monitor that is still starting.
    CRegistryMonitor* m_pMonitor = nullptr;
    MessageResult MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon, bool bSystemModal) override {
        // The ticks run before the base class records the message and takes its answer, that is,
        // while the outer question is still open. If a nested tick asked as well, its message box
        // would tick again, and so on without end.
        for (int n = 0; n < 3 && m_pMonitor; ++n)
            m_pMonitor->Tick();
        return CScriptedPrompts::MessageBox(text, caption, buttons, icon, bSystemModal);
    }
};

TEST_F(RegistryWatcherTest, NoSecondQuestionWhileOneIsOpen) {
    CTickingPrompts prompts;
    // The prompts object is declared first because the monitor is built on it, and it is therefore
    // destroyed after the monitor.
    CRegistryMonitor monitor(prompts);
    monitor.Initialise();
    prompts.m_pMonitor = &monitor;
    RunReg({"add", kRunKey, "/v", "Tool", "/d", "/opt/tool", "/f"});
    prompts.QueueAnswer(MessageResult::Yes);
    monitor.Tick();
    // Only the outer question is counted: the three nested ticks found Tool still unanswered and
    // added nothing.
    EXPECT_EQ(prompts.Shown().size(), 1u);
}

TEST_F(RegistryWatcherTest, DisabledMonitorReadsNothing) {
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    g_bEnabledRegmon = false;
    RunReg({"add", kRunKey, "/v", "Tool", "/d", "/opt/tool", "/f"});
    monitor.Tick();
    EXPECT_TRUE(m_prompts.Shown().empty());
    // The one item is Nivlor. Tool is in the registry by now, so a count of 2 would mean that the
    // disabled tick had read the key.
    EXPECT_EQ(monitor.Snapshot().Current()[0].m_nCount, 1);
    g_bEnabledRegmon = true;
    // A change made while the monitor was off is not lost: the first tick after it is switched on
    // again finds it and asks.
    monitor.Tick();
    EXPECT_EQ(Questions().size(), 1u);
}

TEST_F(RegistryWatcherTest, InfectedNewValueIsDeletedWithoutAQuestion) {
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    const std::string strInfected = Infected("umgr32").string();
    // The value is a command line with an argument, so the file has to be found from its first
    // part and not from the whole text.
    RunReg({"add", kRunKey, "/v", "Umgr", "/d", strInfected + " /silent", "/f"});
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);
    monitor.Tick();
    EXPECT_TRUE(Questions().empty());
    ASSERT_FALSE(m_prompts.Shown().empty());
    // Moved at once, so nothing waits for a reboot.
    EXPECT_EQ(m_prompts.Shown().back().m_strText,
              "Nivlor did his work. The infected file umgr32 was moved to infected folder\n(as "
              "umgr32.000) and delete from startup registry section.");
    EXPECT_FALSE(std::filesystem::exists(strInfected));
    EXPECT_EQ(ReadRunValue("Umgr").m_dwType, REG_NONE);
}

TEST_F(RegistryWatcherTest, YesOnAFullLocationLetsGoOfItemsNoLongerThere) {
    CRegKeyHandle run;
    CreateKey(kRunPath, run);
    // Counting starts at 2 because Nivlor already takes one place. Together with v2 up to the
    // maximum the location is exactly full.
    for (int n = 2; n <= kMaxSnapshotItems; ++n)
        SetString(run.Get(), "v" + std::to_string(n), "x");
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    ASSERT_EQ(monitor.Snapshot().Recorded()[0].m_nCount, kMaxSnapshotItems);
    // One value goes and one comes, so the key still holds the maximum number of items, but the
    // record has no free place for the new one unless it drops v7.
    RegDeleteValue(run.Get(), "v7");
    SetString(run.Get(), "new", "y");
    m_prompts.QueueAnswer(MessageResult::Yes);
    monitor.Tick();
    monitor.Tick();
    EXPECT_EQ(Questions().size(), 1u);
    const SnapshotEntry& recorded = monitor.Snapshot().Recorded()[0];
    EXPECT_EQ(recorded.m_nCount, kMaxSnapshotItems);
    EXPECT_EQ(recorded.Find("v7"), -1);
    // Once v7 is dropped, the new item takes the last place, which is index maximum minus one. If
    // the item had not been recorded, Find would give -1 and the second tick would have asked
    // again.
    EXPECT_EQ(recorded.Find("new"), kMaxSnapshotItems - 1);
}

// A value of megabytes holding an escape sequence is shown escaped and cut
// short in its question; the undo writes all of it back.
TEST_F(RegistryWatcherTest, AHugeValueIsShownCutShortAndRestoredWhole) {
    // The escape sequence is 4 bytes and the rest is 10 times 1048576, so the value has 10485764
    // bytes.
    const std::string strHuge = "\x1B[2J" + std::string(std::size_t{10} << 20, 'v');
    CRegKeyHandle run;
    CreateKey(kRunPath, run);
    SetString(run.Get(), "Huge", strHuge);
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    RunReg({"add", kRunKey, "/v", "Huge", "/d", "small\x1B", "/f"});
    monitor.Tick();
    // The limit counts bytes of the value before escaping. The sequence uses 4 of them, although
    // it is shown as 7 characters, and the rest are v. The number in brackets is the full size,
    // 10485764.
    const std::string strShown = "\\x1B[2J" + std::string(kShownTextBytes - 4, 'v') + "... (" +
                                 std::to_string(strHuge.size()) + " bytes)";
    EXPECT_EQ(Questions(), (std::vector<std::string>{
                               ChangedQuestion("Machine Run", "Huge", "small\\x1B", strShown)}));
    const RegValue restored = ReadRunValue("Huge");
    EXPECT_EQ(restored.m_dwType, REG_SZ);
    // The comparison is wrapped in EXPECT_TRUE so that a failure prints only the size and not two
    // texts of ten megabytes.
    EXPECT_TRUE(ItemText(restored.m_abData) == strHuge) << restored.m_abData.size();
}

// The tick reads the registry again only when its change stamp moved: a
// change that nivlor-reg makes after a tick that read nothing new, and one
// after a tick that did, are each seen at the next tick.
TEST_F(RegistryWatcherTest, AChangeByAnotherProcessBetweenTwoTicksIsSeen) {
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    // These two ticks find nothing new, so the change that follows can be noticed only because the
    // stamp moves.
    monitor.Tick();
    monitor.Tick();
    EXPECT_TRUE(Questions().empty());
    RunReg({"add", kRunKey, "/v", "Tool", "/d", "/opt/tool", "/f"});
    m_prompts.QueueAnswer(MessageResult::Yes);
    monitor.Tick();
    monitor.Tick();
    // The second change comes after Tool was accepted. The old text in its question must therefore
    // be the accepted "/opt/tool", which shows that Yes updated the record.
    RunReg({"add", kRunKey, "/v", "Tool", "/d", "/opt/tool -x", "/f"});
    monitor.Tick();
    EXPECT_EQ(Questions(),
              (std::vector<std::string>{
                  NewQuestion("Machine Run", "Tool", "/opt/tool"),
                  ChangedQuestion("Machine Run", "Tool", "/opt/tool -x", "/opt/tool")}));
}

class RegistryWatcherFileTest : public RegistryWatcherTest {
protected:
    void SetUp() override {
        RegistryWatcherTest::SetUp();
        // The entry names the file, then the section in brackets, then the keys to watch in it,
        // separated by semicolons. The two files become locations 1 and 2, after Machine Run.
        Watch("Win.ini;FILE_TX", "WINDIR\\win.ini\\[windows];load;run;");
        Watch("System.ini;FILE_TX", "WINDIR\\system.ini\\[boot];shell;");
        std::ofstream(m_windows / "win.ini", std::ios::binary) << kWinIni;
        std::ofstream(m_windows / "system.ini", std::ios::binary) << kSystemIni;
    }
    // The comment, the blank line and the run line under [Desktop] are there to be left alone: a
    // search by key alone would also find that last one. The \r\n line ends are part of what an
    // undo must keep.
    static constexpr const char* kWinIni =
        "; for 16-bit app support\r\n[windows]\r\nload=\r\nrun=C:\\OLD.EXE\r\n\r\n"
        "NullPort=None\r\n[Desktop]\r\nrun=not watched\r\n";
    static constexpr const char* kSystemIni =
        "[boot]\r\nshell=Explorer.exe\r\nsystem.drv=system.drv\r\n[386Enh]\r\n";
};

TEST_F(RegistryWatcherFileTest, NoTakesTheNewLineOutEveryOtherByteKept) {
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    // The insertion point lies after the blank line but before [Desktop], so the new line still
    // belongs to [windows]. It is the second run line there and is named "run #2"; the spaces
    // around its equals sign are not part of the value shown.
    const std::string strWithNew = std::string(kWinIni).insert(
        std::string(kWinIni).find("NullPort"), "run = C:\\EVIL.EXE\r\n");
    std::ofstream(m_windows / "win.ini", std::ios::binary) << strWithNew;
    monitor.Tick();
    EXPECT_EQ(Questions(),
              (std::vector<std::string>{NewQuestion("Win.ini", "run #2", "C:\\EVIL.EXE")}));
    EXPECT_EQ(test::ReadWholeFile(m_windows / "win.ini"), kWinIni);
    monitor.Tick();
    EXPECT_EQ(Questions().size(), 1u);
}

TEST_F(RegistryWatcherFileTest, NoPutsAChangedValueBack) {
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    // The space after the equals sign is deliberate. The question shows the value without it, and
    // the undo replaces only the value, so the space is still there in the file expected below.
    std::ofstream(m_windows / "system.ini", std::ios::binary)
        << "[boot]\r\nshell= Explorer.exe C:\\EVIL.EXE\r\nsystem.drv=system.drv\r\n[386Enh]\r\n";
    monitor.Tick();
    EXPECT_EQ(Questions(),
              (std::vector<std::string>{ChangedQuestion(
                  "System.ini", "shell #1", "Explorer.exe C:\\EVIL.EXE", "Explorer.exe")}));
    EXPECT_EQ(test::ReadWholeFile(m_windows / "system.ini"),
              "[boot]\r\nshell= Explorer.exe\r\nsystem.drv=system.drv\r\n[386Enh]\r\n");
    monitor.Tick();
    EXPECT_EQ(Questions().size(), 1u);
}

// What takes win.ini's place in the tests below: false when it cannot be
// made here.
struct PlantedFile {
    const char* m_pszName;
    // Makes the object at the given path, where nothing may exist yet: mkfifo, mknod and
    // create_directory do not replace what is there.
    std::function<bool(const std::filesystem::path&)> m_fnPlant;
};

// kWinIni followed by a comment that takes it past the bound.
std::string OverTheBound(const std::string& strIni) {
    // The ini text stays at the front, inside the part that is read, so its entries are the same
    // as before. The result is longer than the bound by the length of the ini text plus 3 bytes,
    // for the semicolon and the line end.
    return strIni + ";" + std::string(kConfigurationFileBound, 'x') + "\r\n";
}

// Whatever takes a watched file's place that is no regular file, or a file
// longer than the bound, is said once in the log window over several ticks;
// every tick returns (a FIFO is not waited on, /dev/zero is not read), memory
// stays where it was and the other watched file's change is still asked about.
TEST_F(RegistryWatcherFileTest, AnOddFileInAWatchedPlaceIsSaidOnceAndPassedOver) {
    const std::filesystem::path winIni = m_windows / "win.ini";
    const std::string strFile = winIni.string();
    const std::string strPassedOver = ", not a regular file: it is passed over";
    struct Case {
        PlantedFile m_planted;
        std::string m_strLine;
    };
    // The FIFO first: where it held a tick, the test would go no further.
    const Case aCases[] = {
        {{"a FIFO", [](const auto& path) { return mkfifo(path.c_str(), 0600) == 0; }},
         "The watched file " + strFile + " is a FIFO" + strPassedOver},
        {{"a link to /dev/zero",
          [](const auto& path) {
              // Throws on failure, so reaching the return means that the link exists.
              std::filesystem::create_symlink("/dev/zero", path);
              return true;
          }},
         "The watched file " + strFile + " is a character device" + strPassedOver},
        {{"a device node",
          [](const auto& path) {
              return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0; // as /dev/zero
          }},
         "The watched file " + strFile + " is a character device" + strPassedOver},
        {{"a folder", [](const auto& path) { return std::filesystem::create_directory(path); }},
         "The watched file " + strFile + " is a folder" + strPassedOver},
        {{"a file over the bound",
          [](const auto& path) {
              std::ofstream(path, std::ios::binary) << OverTheBound(kWinIni);
              return true;
          }},
         "The watched file " + strFile + " is longer than " +
             std::to_string(kConfigurationFileBound) + " bytes: only its first " +
             std::to_string(kConfigurationFileBound) + " bytes are read"},
    };
    const std::string strChangedSystemIni =
        "[boot]\r\nshell=Explorer.exe C:\\EVIL.EXE\r\nsystem.drv=system.drv\r\n[386Enh]\r\n";
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_planted.m_pszName);
        // The case before may have left a folder, a FIFO or a link here. For a link only the link
        // itself is removed, not its target.
        std::filesystem::remove_all(winIni);
        std::ofstream(m_windows / "system.ini", std::ios::binary) << kSystemIni;
        if (!testCase.m_planted.m_fnPlant(winIni)) {
            // A device node usually needs a privilege that an ordinary user lacks. Such a case is
            // reported as failed, and the loop goes on to the next.
            ADD_FAILURE() << "cannot be made here: " << std::strerror(errno);
            continue;
        }
        // Taken before the monitor exists, so that memory used by its first reading in Initialise
        // is counted too.
        const long nResidentBefore = ResidentKilobytes();
        // The log, the prompts and the monitor are new for each case. A line or question from an
        // earlier case would otherwise break the exact lists below.
        test::CRecordingLogWindow log;
        test::CScriptedPrompts prompts;
        CRegistryMonitor monitor(prompts, &log);
        monitor.Initialise();
        std::ofstream(m_windows / "system.ini", std::ios::binary) << strChangedSystemIni;
        prompts.QueueAnswer(MessageResult::Yes);
        // The odd file is still there at each of the four ticks, so a message repeated per tick
        // would give several lines where one is expected.
        for (int nTick = 0; nTick < 4; ++nTick)
            monitor.Tick();
        EXPECT_EQ(log.Lines(), std::vector<std::string>{testCase.m_strLine});
        EXPECT_EQ(QuestionsOf(prompts),
                  (std::vector<std::string>{ChangedQuestion(
                      "System.ini", "shell #1", "Explorer.exe C:\\EVIL.EXE", "Explorer.exe")}));
        // Both readings are in kB, so the limit is 64 MB of growth.
        EXPECT_LT(ResidentKilobytes() - nResidentBefore, 64 * 1024);
    }
}

// Answers No after another process has put something else in win.ini's
// place while the question waited.
class CSwappingPrompts : public test::CScriptedPrompts {
public:
    // Runs once, at the first Yes/No question, before that question is answered.
    std::function<void()> m_fnWhileAsked;
    MessageResult MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon, bool bSystemModal) override {
        // Only a Yes/No question triggers the swap, not the error box that follows it. The
        // exchange empties the member before the call, so the swap cannot run twice.
        if (buttons == MessageButtons::YesNo && m_fnWhileAsked)
            std::exchange(m_fnWhileAsked, nullptr)();
        return CScriptedPrompts::MessageBox(text, caption, buttons, icon, bSystemModal);
    }
};

// The undo of a new line reads the file again: a file it cannot read whole
// is named in an error and never written back, so none of it is lost.
TEST_F(RegistryWatcherFileTest, AnUndoNeverWritesBackAFileItDidNotReadWhole) {
    const std::filesystem::path winIni = m_windows / "win.ini";
    const std::string strError = "Error reading " + winIni.string() + "\nIt is ";
    const std::string strWithNew = std::string(kWinIni).insert(
        std::string(kWinIni).find("NullPort"), "run = C:\\EVIL.EXE\r\n");
    struct Case {
        PlantedFile m_planted;
        std::string m_strError;
    };
    // The FIFO last: where it held the undo, the test would go no further.
    const Case aCases[] = {
        {{"a folder", [](const auto& path) { return std::filesystem::create_directory(path); }},
         strError + "a folder, not a regular file, and is left as it is."},
        {{"a file over the bound",
          [&](const auto& path) {
              // The copy over the bound also contains the new line. An undo working on just the
              // first part of it would find that line and write back a shortened file.
              std::ofstream(path, std::ios::binary) << OverTheBound(strWithNew);
              return true;
          }},
         strError + "longer than " + std::to_string(kConfigurationFileBound) +
             " bytes and is left as it is."},
        {{"a FIFO", [](const auto& path) { return mkfifo(path.c_str(), 0600) == 0; }},
         strError + "a FIFO, not a regular file, and is left as it is."},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_planted.m_pszName);
        std::filesystem::remove_all(winIni);
        std::ofstream(winIni, std::ios::binary) << kWinIni;
        CSwappingPrompts prompts;
        CRegistryMonitor monitor(prompts);
        monitor.Initialise();
        // Written after Initialise, so that the tick sees a new line and asks. The swap then
        // happens between that reading and the one made by the undo.
        std::ofstream(winIni, std::ios::binary) << strWithNew;
        bool bPlanted = false;
        prompts.m_fnWhileAsked = [&] {
            // The name has to be free before the folder or the FIFO can be made.
            std::filesystem::remove(winIni);
            bPlanted = testCase.m_planted.m_fnPlant(winIni);
        };
        monitor.Tick();
        // Also fails when no question came, since the swap then never ran and the checks below
        // would mean nothing.
        ASSERT_TRUE(bPlanted);
        EXPECT_EQ(QuestionsOf(prompts),
                  (std::vector<std::string>{NewQuestion("Win.ini", "run #2", "C:\\EVIL.EXE")}));
        const std::vector<test::ShownMessage> shown = prompts.Shown();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].m_strCaption, "Error");
        EXPECT_EQ(shown[1].m_strText, testCase.m_strError);
        // Contents are compared only for the regular file. For the folder and the FIFO the type is
        // checked instead, because opening a FIFO to read would wait for a writer.
        if (std::filesystem::is_regular_file(winIni))
            EXPECT_TRUE(test::ReadWholeFile(winIni) == OverTheBound(strWithNew));
        else
            EXPECT_EQ(std::filesystem::status(winIni).type(),
                      std::filesystem::is_directory(winIni) ? std::filesystem::file_type::directory
                                                            : std::filesystem::file_type::fifo);
    }
}

// How a file is rewritten with its size and modification time kept.
enum class Rewrite { kInPlace, kRenamedOver };

class RegistryWatcherRewriteTest : public RegistryWatcherFileTest,
                                   public ::testing::WithParamInterface<Rewrite> {};

// The tick passes over a file whose stamp holds; a rewrite within the same
// second that keeps the size and the modification time still moves the
// change time (or the inode), so it is seen.
TEST_P(RegistryWatcherRewriteTest, ARewriteKeepingSizeAndModificationTimeIsSeen) {
    const std::filesystem::path winIni = m_windows / "win.ini";
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    // Until its times lie a clock tick back, a file is read at every tick.
    bool bSettled = false;
    // Waits at most about 5 seconds, in 1000 steps of 5 ms.
    for (int nTry = 0; nTry < 1000 && !bSettled; ++nTry) {
        const auto stamp = StampFile(winIni.string());
        bSettled = stamp && stamp->m_bSettled;
        if (!bSettled)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(bSettled);
    // With the stamp settled, these ticks have no reason to read the file again. The question at
    // the end must then come from a change in the stamp.
    monitor.Tick();
    monitor.Tick();
    EXPECT_TRUE(Questions().empty());

    struct stat before {};
    ASSERT_EQ(stat(winIni.c_str(), &before), 0);
    std::string strRewritten = kWinIni;
    // Three letters replace three letters, so the size stays the same.
    strRewritten.replace(strRewritten.find("OLD"), 3, "BAD");
    // Writing in place keeps the inode; the other way fills a second file, whose inode then takes
    // the place of win.ini.
    const std::filesystem::path written =
        GetParam() == Rewrite::kInPlace ? winIni : m_windows / "win.ini.new";
    std::ofstream(written, std::ios::binary) << strRewritten;
    // utimensat expects the access time first and the modification time second. It cannot set the
    // change time, which the system moves by itself.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, written.c_str(), times, 0), 0);
    // Done after the times are set, since a rename leaves the modification time of the file as it
    // is.
    if (GetParam() == Rewrite::kRenamedOver)
        std::filesystem::rename(written, winIni);
    struct stat after {};
    ASSERT_EQ(stat(winIni.c_str(), &after), 0);
    // These assertions guard the premise: if the size or the modification time differed, the tick
    // could notice the rewrite for that simpler reason.
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    monitor.Tick();
    EXPECT_EQ(Questions(), (std::vector<std::string>{ChangedQuestion(
                               "Win.ini", "run #1", "C:\\BAD.EXE", "C:\\OLD.EXE")}));
}

INSTANTIATE_TEST_SUITE_P(Rewrites, RegistryWatcherRewriteTest,
                         ::testing::Values(Rewrite::kInPlace, Rewrite::kRenamedOver),
                         [](const auto& info) {
                             // The name becomes the end of the test name, where googletest accepts
                             // only letters, digits and underscores.
                             return std::string(info.param == Rewrite::kInPlace ? "InPlace"
                                                                                : "RenamedOver");
                         });

// Built directly on the sandbox, so that the services key is the only location watched and no Run
// value mixes in.
class RunServicesTest : public test::RegistryMonitorSandbox {};

TEST_F(RunServicesTest, TwoInfectedNeighboursAreBothDeleted) {
    CRegKeyHandle services;
    CreateKey(kRunServicesKey, services);
    SetString(services.Get(), "Clean", "/bin/true");
    // The infected values stand next to each other on purpose. When First is deleted, Second moves
    // into its index, and a loop that simply went on to the next index would skip it.
    SetString(services.Get(), "First", Infected("one").string());
    SetString(services.Get(), "Second", Infected("two").string() + " -s");
    SetString(services.Get(), "Last", "/bin/false");
    Watch("Machine Services;REG_VAL", std::string("HKEY_LOCAL_MACHINE\\") + kRunServicesKey);
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);
    CRegistryMonitor monitor(m_prompts);
    // The services check runs in here, so the messages, the moved files and the deletions are
    // examined before the first tick.
    monitor.Initialise();

    int nReports = 0;
    for (const test::ShownMessage& shown : m_prompts.Shown()) {
        EXPECT_NE(shown.m_strText, kBo2kRebootNotice);
        if (shown.m_strCaption == "Nivlor Report") {
            ++nReports;
            EXPECT_TRUE(shown.m_bSystemModal);
        }
    }
    EXPECT_EQ(nReports, 2);
    EXPECT_TRUE(std::filesystem::exists(m_work / "Infected" / "one.000"));
    EXPECT_TRUE(std::filesystem::exists(m_work / "Infected" / "two.000"));
    std::vector<RegValue> aLeft;
    ReadValues(services.Get(), aLeft);
    // The clean values on either side remain, in their old order.
    ASSERT_EQ(aLeft.size(), 2u);
    EXPECT_EQ(aLeft[0].m_strName, "Clean");
    EXPECT_EQ(aLeft[1].m_strName, "Last");
    // No question follows for the values deleted after the state was taken.
    monitor.Tick();
    for (const test::ShownMessage& shown : m_prompts.Shown())
        EXPECT_NE(shown.m_nButtons, MessageButtons::YesNo);
}

TEST_F(RunServicesTest, WithoutTheKeyTheCheckIsSilent) {
    CRegistryMonitor monitor(m_prompts);
    // Called directly, without Initialise and without making the services key first, so the check
    // itself has to cope with a key that does not open.
    monitor.CheckRunServices();
    EXPECT_TRUE(m_prompts.Shown().empty());
}

TEST_F(RegistryWatcherTest, TabDeletionAsksRemovesOnlyThatItemAndLeavesThePlaceholder) {
    CRegistryMonitor monitor(m_prompts);
    monitor.Initialise();
    // Neither a location row nor the placeholder is deleted.
    EXPECT_FALSE(monitor.DeleteEntry("Machine Run", kEmptyPlaceholder, ""));
    // A location that is not watched is refused before a question is shown, even though the value
    // named does exist.
    EXPECT_FALSE(monitor.DeleteEntry("No such location", "Nivlor", "/opt/nivlor/nivlor"));
    EXPECT_TRUE(m_prompts.Shown().empty());

    m_prompts.QueueAnswer(MessageResult::No);
    // The answer No gives the same false as a refused deletion, and the value stays.
    EXPECT_FALSE(monitor.DeleteEntry("Machine Run", "Nivlor", "/opt/nivlor/nivlor"));
    EXPECT_EQ(ReadRunValue("Nivlor").m_dwType, REG_SZ);

    // Added while the record does not know it: still reported after the deletion.
    RunReg({"add", kRunKey, "/v", "Sneaked", "/d", "/tmp/sneaked", "/f"});
    m_prompts.QueueAnswer(MessageResult::Yes);
    EXPECT_TRUE(monitor.DeleteEntry("Machine Run", "Nivlor", "/opt/nivlor/nivlor"));
    EXPECT_EQ(m_prompts.Shown().back().m_strText, "Delete this value?");
    EXPECT_EQ(m_prompts.Shown().back().m_nIcon, MessageIcon::Question);
    EXPECT_EQ(ReadRunValue("Nivlor").m_dwType, REG_NONE);
    const auto aRows = RowsOf(monitor, 0);
    // Sneaked is already in the registry but not in the rows. The deletion takes just its own item
    // out of the record and does not accept the rest of the key unseen.
    ASSERT_EQ(aRows.size(), 1u);
    EXPECT_TRUE(aRows[0].IsPlaceholder());

    m_prompts.QueueAnswer(MessageResult::Yes);
    monitor.Tick();
    // The deletion prompts may be counted among the questions as well, so only the last one is
    // compared.
    EXPECT_EQ(Questions().back(), NewQuestion("Machine Run", "Sneaked", "/tmp/sneaked"));
    EXPECT_EQ(RowsOf(monitor, 0).at(0).m_strName, "Sneaked");
}

} // namespace
} // namespace nivlor
