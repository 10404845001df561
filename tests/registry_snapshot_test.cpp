// The watch list and the reading of watched keys and text files, on a
// registry of the test's own and files in a Windows directory of its own.
#include "inspect/ini_section.h"
#include "inspect/registry_snapshot.h"
#include "support/process_memory.h"
#include "support/registry_monitor_sandbox.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace nivlor {
namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// Takes the filled slots only, those below m_nCount. Name and value lie in parallel arrays, and a
// slot has the same number in both.
Items ItemsOf(const SnapshotEntry& entry) {
    Items aItems;
    for (int nSlot = 0; nSlot < entry.m_nCount; ++nSlot)
        aItems.emplace_back(entry.m_strItemName[nSlot], entry.m_strItemValue[nSlot]);
    return aItems;
}

// The watch list, the Windows directory and the prompts come from the sandbox. Where a test ends
// by finding m_prompts.Shown() empty, it checks that reading raised no prompt.
class RegistrySnapshotTest : public test::RegistryMonitorSandbox {};

TEST_F(RegistrySnapshotTest, WatchListGivesItsLocations) {
    CRegKeyHandle run;
    // The key exists, so the case with the root "HKLM" is turned down for the short root name
    // alone and not because its key is missing.
    CreateKey("Software\\Microsoft\\Windows\\CurrentVersion\\Run", run);
    struct Case {
        const char* m_pszCase;
        std::vector<std::pair<std::string, std::string>> m_aWatchList;
        int m_nLocations;
    };
    const Case aCases[] = {
        {"no watch-list key", {}, 0},
        {"a registry location",
         {{"Machine Run;REG_VAL",
           "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"}},
         1},
        {"an unknown root is left out",
         {{"Bad;REG_VAL", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"}},
         0},
        {"a missing key stays, to be watched for",
         {{"Later;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Missing"}},
         1},
        {"a missing file stays", {{"Win;FILE_TX", "WINDIR\\none.ini\\[windows];run;"}}, 1},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszCase);
        // Each case starts without a watch list. In the first case nothing is written afterwards,
        // so the snapshot really meets a missing key.
        RegDeleteKey(HKEY_CURRENT_USER, kRegistryMonitorKey);
        for (const auto& [strName, strData] : testCase.m_aWatchList)
            Watch(strName, strData);
        // Loads the watch list as it is built, so the values must have been written before this
        // line.
        CRegistrySnapshot snapshot(m_prompts);
        // The count is a global, not a member of the snapshot. A new snapshot must set it afresh,
        // or a case expecting 0 after one with a location would still see 1.
        EXPECT_EQ(g_nLocations, testCase.m_nLocations);
    }
    EXPECT_TRUE(m_prompts.Shown().empty());
}

TEST_F(RegistrySnapshotTest, ThirtyLocationsAreLoadedAndFurtherValuesIgnored) {
    CRegKeyHandle run;
    CreateKey("Software\\Run", run);
    // Writes two values more than the bound of thirty; locations 31 and 32 must be passed over.
    for (int n = 1; n <= 32; ++n)
        Watch("Location " + std::to_string(n) + ";REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    CRegistrySnapshot snapshot(m_prompts);
    ASSERT_EQ(g_nLocations, kMaxWatchLocations);
    // Index 29 holds the thirtieth value, so the locations keep the order of the watch list.
    EXPECT_EQ(snapshot.Location(29).m_strName, "Location 30");
    // Looking up an unknown name does not fail: it gives a location whose fields are empty, and
    // callers can tell by the path.
    EXPECT_EQ(snapshot.FindLocation("Location 31").m_strPath, "");
}

TEST_F(RegistrySnapshotTest, WatchListValuesSplitIntoTheirFields) {
    Watch("Machine Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    Watch("Services;REG_KEY", "HKEY_LOCAL_MACHINE\\System\\Services;ImagePath");
    // For a file, the data splits into directory, file name and section at the backslashes, and
    // everything after the first ";" is the parameter. All three keys stay in m_strParam,
    // "ignored" among them.
    Watch("Win;FILE_TX", "WINDIR\\win.ini\\[windows];load;run;ignored");
    // A directory other than the word WINDIR is taken as it stands, and the file name is joined to
    // it with "/".
    Watch("Other;FILE_TX", "/etc\\x.ini\\[boot];shell;");
    Watch("No kind at all", "HKEY_LOCAL_MACHINE\\Software\\Run");
    CRegistrySnapshot snapshot(m_prompts);
    ASSERT_EQ(g_nLocations, 5);
    const WatchLocation& run = snapshot.Location(0);
    EXPECT_EQ(run.m_hRoot, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(run.m_strPath, "Software\\Run");
    const WatchLocation& services = snapshot.Location(1);
    EXPECT_EQ(services.m_strPath, "System\\Services");
    EXPECT_EQ(services.m_strParam, "ImagePath");
    const WatchLocation& win = snapshot.Location(2);
    EXPECT_EQ(win.m_strFile, m_windows.string() + "/win.ini");
    EXPECT_EQ(win.m_strPath, "[windows]");
    EXPECT_EQ(win.m_strParam, "load;run;ignored");
    // A file location has no registry root, so its m_hRoot stays null.
    EXPECT_EQ(win.m_hRoot, nullptr);
    EXPECT_EQ(snapshot.Location(3).m_strFile, "/etc/x.ini");
    // A name without ";" is all kind and no name: of no known kind, never read.
    EXPECT_EQ(snapshot.Location(4).m_strName, "");
    EXPECT_EQ(snapshot.Location(4).m_strKind, "No kind at all");
    // A location of unknown kind is skipped by the reading: its entry is left without name or
    // items.
    snapshot.ReadState(snapshot.Current());
    EXPECT_EQ(snapshot.Current()[4].m_nCount, 0);
    EXPECT_EQ(snapshot.Current()[4].m_strName, "");
}

TEST(IniSectionTest, LinesOfTheSectionThatBeginWithTheKeys) {
    struct Case {
        const char* m_pszCase;
        std::string m_strFile;
        std::string m_strKeys;
        // The names carry a number counted per key from 1, as in "load #1" and "run #1".
        Items m_aItems;
    };
    // A key matches the start of a line, and what follows loses its leading blanks and equals
    // signs. With the key "abc", "abc = 2" gives "2", but "abcd=3" gives "d=3", since the "d"
    // stops the trimming. Items are grouped in the order of the keys, and within a key in the
    // order of the lines.
    const Case aCases[] = {
        {"blank lines are passed over",
         "[windows]\nload=a\n\n  \nrun=b\n",
         "load;run;",
         {{"load #1", "a"}, {"run #1", "b"}}},
        {"the next section ends the scan",
         "[windows]\nrun=a\n[other]\nrun=b\n",
         "run;",
         {{"run #1", "a"}}},
        {"an indented header ends it too",
         "[windows]\nrun=a\n  [other]\nrun=b\n",
         "run;",
         {{"run #1", "a"}}},
        {"prefix matches, numbered per key",
         "[windows]\nabc=1\nabc = 2\nabcd=3\n",
         "abc;",
         {{"abc #1", "1"}, {"abc #2", "2"}, {"abc #3", "d=3"}}},
        {"keys in their order, then lines",
         "[windows]\nrun=r\nload=l\n",
         "load;run;",
         {{"load #1", "l"}, {"run #1", "r"}}},
        {"Windows line ends",
         "[windows]\r\nrun=a b\r\n\r\nload==  c\r\n",
         "run;load;",
         {{"run #1", "a b"}, {"load #1", "c"}}},
        {"key case counts", "[windows]\nRUN=a\n", "run;", {}},
        {"the first header only",
         "[windows]\nrun=a\n[windows]\nrun=b\n",
         "run;",
         {{"run #1", "a"}}},
        {"the last line without a line end", "[windows]\nrun=a", "run;", {{"run #1", "a"}}},
        {"an empty key matches nothing", "[windows]\nrun=a\n", ";;", {}},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszCase);
        const auto aLines =
            ReadIniSection(testCase.m_strFile, "[windows]", SplitLineKeys(testCase.m_strKeys));
        // The result is dereferenced below. A section that is there but has no matching line gives
        // an empty list, which still passes here.
        ASSERT_TRUE(aLines);
        Items aItems;
        for (const IniSectionLine& line : *aLines)
            aItems.emplace_back(line.m_strName, line.m_strValue);
        EXPECT_EQ(aItems, testCase.m_aItems);
    }
    // Without the section there is no result at all, which differs from the empty list of a
    // section without matches.
    EXPECT_FALSE(ReadIniSection("[boot]\nrun=a\n", "[windows]", {"run"}));
}

TEST_F(RegistrySnapshotTest, FileLocationsAreReadFromTheWindowsDirectory) {
    // Binary mode writes the line ends as given. The stream is a temporary and closes at the end
    // of the statement, so the file is complete before it is read. The run line under [Desktop]
    // lies past the section and must not turn up.
    std::ofstream(m_windows / "win.ini", std::ios::binary)
        << "[windows]\r\nload=\r\n\r\nrun=C:\\A.EXE\r\n[Desktop]\r\nrun=x\r\n";
    Watch("Win;FILE_TX", "WINDIR\\win.ini\\[windows];load;run;");
    Watch("Gone;FILE_TX", "WINDIR\\gone.ini\\[windows];run;");
    CRegistrySnapshot snapshot(m_prompts);
    // ReadState fills the state it is handed, here the recorded one; other tests pass the current
    // one.
    snapshot.ReadState(snapshot.Recorded());
    // The line "load=" has nothing after the equals sign, yet it still counts as an item with an
    // empty value.
    EXPECT_EQ(ItemsOf(snapshot.Recorded()[0]), (Items{{"load #1", ""}, {"run #1", "C:\\A.EXE"}}));
    EXPECT_EQ(snapshot.Recorded()[0].m_strKind, "FILE_TX");
    // A file that cannot be opened leaves its items as they were; the entry
    // is named all the same and says the file is not there.
    EXPECT_EQ(snapshot.Recorded()[1].m_strName, "Gone");
    EXPECT_EQ(snapshot.Recorded()[1].m_nCount, 0);
    EXPECT_EQ(snapshot.Recorded()[1].m_strAbsence, kFileAbsent);
    EXPECT_TRUE(m_prompts.Shown().empty());
}

TEST_F(RegistrySnapshotTest, RegistryItemsHoldTheirDataAsTextAndWhole) {
    CRegKeyHandle run, services, withValue, without;
    CreateKey("Software\\Run", run);
    SetString(run.Get(), "text", "C:\\A.EXE /x");
    // Stored low byte first as 41 42 43 00, which read as text is "ABC" and a terminator.
    const DWORD dwNumber = 0x00434241;
    RegSetValueEx(run.Get(), "number", REG_DWORD, reinterpret_cast<const BYTE*>(&dwNumber), 4);
    // As text this ends at the zero byte and gives "12", while the raw data must keep all four
    // bytes, the "3" included.
    const BYTE abBinary[] = {'1', '2', 0, '3'};
    RegSetValueEx(run.Get(), "binary", REG_BINARY, abBinary, sizeof abBinary);
    // A long value must come back uncut, and the one written after it shows that the reading does
    // not stop there.
    const std::string strLong(700, 'L');
    SetString(run.Get(), "long", strLong);
    SetString(run.Get(), "after", "read too");
    // A REG_KEY location gives one item per subkey: the subkey's name with the data of the value
    // named in the watch list. B has no ImagePath and lies between two that have one.
    CreateKey("System\\Services\\A", withValue);
    SetString(withValue.Get(), "ImagePath", "a.exe");
    CreateKey("System\\Services\\B", without);
    SetString(without.Get(), "Other", "b.exe");
    CRegKeyHandle c;
    CreateKey("System\\Services\\C", c);
    SetString(c.Get(), "ImagePath", "c.exe");
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    Watch("Services;REG_KEY", "HKEY_LOCAL_MACHINE\\System\\Services;ImagePath");

    CRegistrySnapshot snapshot(m_prompts);
    ASSERT_TRUE(snapshot.ReadState(snapshot.Current()));
    EXPECT_EQ(ItemsOf(snapshot.Current()[0]), (Items{{"text", "C:\\A.EXE /x"},
                                                     {"number", "ABC"},
                                                     {"binary", "12"},
                                                     {"long", strLong},
                                                     {"after", "read too"}}));
    // Slot 2 is "binary". Its type and raw bytes sit under the same index as its name and text.
    EXPECT_EQ(snapshot.Current()[0].m_adwItemType[2], REG_BINARY);
    EXPECT_EQ(snapshot.Current()[0].m_abItemData[2].size(), 4u);
    // B lacks the value: passed over, the slots stay dense.
    EXPECT_EQ(ItemsOf(snapshot.Current()[1]), (Items{{"A", "a.exe"}, {"C", "c.exe"}}));
    EXPECT_TRUE(m_prompts.Shown().empty());
}

TEST_F(RegistrySnapshotTest, MissingKeyReadsEmptyAndLaterLocationsAreRead) {
    CRegKeyHandle run;
    CreateKey("Software\\Run", run);
    SetString(run.Get(), "a", "a.exe");
    // The missing key comes first, so a reading that gave up on it would also lose the items of
    // the second location.
    Watch("Later;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Later");
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    CRegistrySnapshot snapshot(m_prompts);
    snapshot.ReadState(snapshot.Current());
    EXPECT_EQ(snapshot.Current()[0].m_nCount, 0);
    EXPECT_EQ(ItemsOf(snapshot.Current()[1]), (Items{{"a", "a.exe"}}));

    // Created after the snapshot was built. The location was kept despite its missing key, so the
    // same snapshot finds the new value at its next reading.
    CRegKeyHandle later;
    CreateKey("Software\\Later", later);
    SetString(later.Get(), "b", "b.exe");
    snapshot.ReadState(snapshot.Current());
    EXPECT_EQ(ItemsOf(snapshot.Current()[0]), (Items{{"b", "b.exe"}}));
    EXPECT_TRUE(m_prompts.Shown().empty());
}

TEST_F(RegistrySnapshotTest, ItemsPastTheBoundAreNotHeld) {
    CRegKeyHandle run;
    CreateKey("Software\\Run", run);
    // Five values more than an entry can hold, numbered so that the last slot shows which of them
    // were kept.
    for (int n = 1; n <= kMaxSnapshotItems + 5; ++n)
        SetString(run.Get(), "v" + std::to_string(n), "x");
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    CRegistrySnapshot snapshot(m_prompts);
    snapshot.ReadState(snapshot.Current());
    // The count stops at the bound, and the values kept are the first ones: slot kMaxSnapshotItems
    // - 1 holds the value of number kMaxSnapshotItems.
    EXPECT_EQ(snapshot.Current()[0].m_nCount, kMaxSnapshotItems);
    EXPECT_EQ(snapshot.Current()[0].m_strItemName[kMaxSnapshotItems - 1],
              "v" + std::to_string(kMaxSnapshotItems));
}

// A reading fills the slots an earlier one left, so what it held beyond the
// new count must be gone, from a key and from a file alike.
TEST_F(RegistrySnapshotTest, AReadingAgainHoldsOnlyWhatIsThereNow) {
    CRegKeyHandle run;
    CreateKey("Software\\Run", run);
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    Watch("Win;FILE_TX", "WINDIR\\win.ini\\[windows];run;");
    CRegistrySnapshot snapshot(m_prompts);
    // Three items, one, none, then two: the entry shrinks, empties and grows again, so leftovers
    // in the old slots would show.
    const std::vector<Items> aSteps = {
        {{"a", "1"}, {"b", "2"}, {"c", "3"}},
        {{"a", "4"}},
        {},
        {{"a", "5"}, {"b", "6"}},
    };
    for (const Items& aItems : aSteps) {
        SCOPED_TRACE(std::to_string(aItems.size()) + " items");
        // Deleting the key drops the values of the step before. The handle then has to be opened
        // again on the new key before it can be written through.
        RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Run");
        CreateKey("Software\\Run", run);
        std::ofstream win(m_windows / "win.ini", std::ios::binary);
        win << "[windows]\r\n";
        Items aLines;
        for (const auto& [strName, strValue] : aItems) {
            SetString(run.Get(), strName, strValue);
            win << "run=" << strValue << "\r\n";
            // The size is taken before the new line is added, so the first is "run #1". The number
            // depends on the position in this step alone.
            aLines.emplace_back("run #" + std::to_string(aLines.size() + 1), strValue);
        }
        // Flushes the text to the file; without it the reading below could find the file still
        // empty or cut short.
        win.close();
        ASSERT_TRUE(snapshot.ReadState(snapshot.Current()));
        EXPECT_EQ(ItemsOf(snapshot.Current()[0]), aItems);
        EXPECT_EQ(ItemsOf(snapshot.Current()[1]), aLines);
    }
    // Taken out, the later items move up; one put in after them goes last.
    SnapshotEntry& entry = snapshot.Current()[0];
    // The last step left a=5 and b=6. Removing slot 0 moves b into it, and the appended item takes
    // slot 1.
    entry.Remove(0);
    // The data are raw bytes with their terminator, and the item's text becomes "7".
    ASSERT_TRUE(entry.Append("c", REG_SZ, {'7', 0}));
    EXPECT_EQ(ItemsOf(entry), (Items{{"b", "6"}, {"c", "7"}}));
}

// Every location has room for the bound of items, yet holds a handful: the
// desktop program's memory must follow what is held. A first snapshot, kept,
// warms the store and leaves no freed memory for the one measured.
TEST_F(RegistrySnapshotTest, ASmallWatchListTakesLittleMemory) {
    std::ofstream(m_windows / "win.ini", std::ios::binary) << "[windows]\r\nrun=C:\\A.EXE\r\n";
    CRegKeyHandle run;
    CreateKey("Software\\Run", run);
    SetString(run.Get(), "a", "a.exe");
    Watch("Run;REG_VAL", "HKEY_LOCAL_MACHINE\\Software\\Run");
    Watch("Win;FILE_TX", "WINDIR\\win.ini\\[windows];load;run;");
    CRegistrySnapshot warm(m_prompts);
    ASSERT_TRUE(warm.ReadState(warm.Current()));

    // Taken after the warming snapshot has been read, so first-time costs are not counted against
    // the second one.
    const long nBeforeKiB = test::ResidentKilobytes();
    CRegistrySnapshot snapshot(m_prompts);
    // Both states are filled, since each holds items of its own and the limit is meant to cover
    // the two together.
    ASSERT_TRUE(snapshot.ReadState(snapshot.Recorded()));
    ASSERT_TRUE(snapshot.ReadState(snapshot.Current()));
    // Slots for every item the bound allows took 1.1 MiB, and more under the sanitizer.
    EXPECT_LT(test::ResidentKilobytes() - nBeforeKiB, test::kUnderAddressSanitizer ? 600 : 200);
    EXPECT_EQ(ItemsOf(snapshot.Current()[0]), (Items{{"a", "a.exe"}}));
    EXPECT_EQ(ItemsOf(snapshot.Current()[1]), (Items{{"run #1", "C:\\A.EXE"}}));
}

// Root names must be written in full and in capitals. A short or lower-case form gives null, the
// same answer by which an unknown root is recognised.
TEST(RegistrySnapshotNamesTest, RootsAndTheWindowsDirectory) {
    EXPECT_EQ(CRegistrySnapshot::RootKeyFromName("HKEY_DYN_DATA"), HKEY_DYN_DATA);
    EXPECT_EQ(CRegistrySnapshot::RootKeyFromName("HKEY_USERS"), HKEY_USERS);
    EXPECT_EQ(CRegistrySnapshot::RootKeyFromName("hkey_users"), nullptr);
    EXPECT_EQ(CRegistrySnapshot::RootKeyFromName("HKLM"), nullptr);
    // While this variable is set, the word WINDIR stands for its value. The word is matched
    // exactly, so "windir" comes back unchanged.
    setenv("NIVLOR_WINDIR", "/tmp/win", 1);
    EXPECT_EQ(CRegistrySnapshot::ExpandWinDir("WINDIR"), "/tmp/win");
    EXPECT_EQ(CRegistrySnapshot::ExpandWinDir("windir"), "windir");
    // The environment belongs to the whole process, so a value left behind would reach the tests
    // that run later.
    unsetenv("NIVLOR_WINDIR");
}

} // namespace
} // namespace nivlor
