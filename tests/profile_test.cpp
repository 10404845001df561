/*
 * Runs the settings profile, its cached reads and its fixed-size lists against a registry held by
 * a fixture member. Tests write through the profile or with raw registry calls, then read back
 * both ways, so that what is stored is checked apart from what the profile makes of it. The raw
 * helpers build their paths under kProfileRoot just as the expected values do, and a missing key
 * shows as an empty list or as false. List operations that touch no storage run as plain tests
 * without the registry fixture.
 */
#include "platform/win32/registry.h"
#include "settings/profile.h"
#include "settings/profile_cache.h"
#include "settings/profile_list.h"
#include "settings/settings.h"
#include "support/temp_registry.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace nivlor {
namespace {

// The defaulted comparison takes in the type as well as the bytes, so the text "5" and a binary
// value holding the same byte are different values to EXPECT_EQ.
struct StoredValue {
    DWORD m_dwType;
    std::string m_strData; // as stored, terminator removed for REG_SZ
    bool operator==(const StoredValue&) const = default;
};

// The values of HKEY_CURRENT_USER <profile>\<section> in enumeration order,
// read straight from the registry.
std::vector<std::pair<std::string, StoredValue>> SectionValues(const char* section) {
    // Stays empty when the section's key cannot be opened, so a missing section and one without
    // values look the same here. A test that must tell them apart asks KeyExists.
    std::vector<std::pair<std::string, StoredValue>> values;
    HKEY hKey = nullptr;
    const std::string strPath = std::string(kProfileRoot) + "\\" + section;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, strPath.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return values;
    // The loop normally ends when RegEnumValue runs out of values. The bound of 1000 keeps a call
    // that goes on succeeding from hanging the test.
    for (DWORD i = 0; i < 1000; ++i) {
        char szName[256];
        // Both sizes are in-out: they go in as the room in the buffer and come back as the length
        // used. They are set anew in each round, or a short value would shrink the room for the
        // next one.
        DWORD cchName = sizeof szName;
        BYTE abData[1024];
        DWORD cbData = sizeof abData;
        DWORD dwType = 0;
        // Any failure ends the list, not just the end of the values. Data longer than the 1024
        // bytes of abData would therefore cut the list short at that value.
        if (RegEnumValue(hKey, i, szName, &cchName, &dwType, abData, &cbData) != ERROR_SUCCESS)
            break;
        // Built with its length, because the data may hold zero bytes: the number 640 is stored as
        // 80 02 00 00 and must come back as four bytes.
        std::string strData(reinterpret_cast<char*>(abData), cbData);
        // Takes off one terminator, and from REG_SZ alone: "21" stored as three bytes becomes
        // "21", while a number that ends in a zero byte stays whole.
        if (dwType == REG_SZ && !strData.empty() && strData.back() == '\0')
            strData.pop_back();
        values.push_back({std::string(szName, cchName), {dwType, strData}});
    }
    RegCloseKey(hKey);
    return values;
}

// Takes the whole path below HKEY_CURRENT_USER, not a section name. It opens the key and does not
// create it, so asking leaves the registry as it was.
bool KeyExists(const std::string& strPath) {
    HKEY hKey = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, strPath.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

// Stores bytes of any type, including combinations the profile's own writers do not produce. Its
// ASSERTs leave this function alone, so after a failure here the calling test still goes on to its
// next line.
void SetRawValue(const char* section, const char* entry, DWORD dwType, const std::string& data) {
    HKEY hKey = nullptr;
    const std::string strPath = std::string(kProfileRoot) + "\\" + section;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, strPath.c_str(), KEY_ALL_ACCESS, &hKey, nullptr),
              ERROR_SUCCESS);
    // The size is that of the data as given and no terminator is added. A case that wants one must
    // carry it in its string.
    ASSERT_EQ(RegSetValueEx(hKey, entry, dwType, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
}

class ProfileTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this member is constructed before
    // the test body and destroyed after it.
    test::TempRegistry m_registry;
};

TEST_F(ProfileTest, FreshProfileGivesEachReadersDefaultAndCreatesNothing) {
    // The default belongs to the caller and not to the key: the same missing entry gives 0 to one
    // reader and 1 to another. Merging the two constants would change what one of them shows on a
    // fresh profile.
    EXPECT_EQ(GetProfileInt(kSectionSettings, kKeyRunMinimized, kDefaultRunMinimizedMainWindow), 0);
    EXPECT_EQ(GetProfileInt(kSectionSettings, kKeyRunMinimized, kDefaultRunMinimizedGeneralPage),
              1);
    EXPECT_EQ(GetProfileInt(kSectionAdvanced, kKeyAnswerMode, kDefaultAnswerModeMonitorLoader), 0);
    EXPECT_EQ(GetProfileInt(kSectionAdvanced, kKeyAnswerMode, kDefaultAnswerModeMonitorPage), 1);
    EXPECT_EQ(GetProfileString(kSectionSettings, kKeyLocation), "");
    EXPECT_EQ(GetProfileString(kSectionMail, kKeyMailServer, "mail.example"), "mail.example");
    // A null default is allowed and comes back as empty text.
    EXPECT_EQ(GetProfileString(kSectionMail, kKeyMailServer, nullptr), "");
    // Reading must not leave empty keys behind.
    EXPECT_FALSE(KeyExists(kProfileRoot));
}

TEST_F(ProfileTest, ValuesRoundTripWithTheirRegistryTypes) {
    ASSERT_TRUE(WriteProfileInt(kSectionMainWindowSize, kKeyCX, 640));
    // A negative number passes through the unsigned DWORD and back: -1 is held as FFFFFFFF. The
    // read below passes 1 as its default, so a lost value could not pass for the right one.
    ASSERT_TRUE(WriteProfileInt(kSectionSettings, kKeyLastActivePage, -1));
    ASSERT_TRUE(WriteProfileString(kSectionSettings, kKeyLocation, "/opt/nivlor dir"));
    // Empty text is a value of its own, unlike a null pointer, which deletes the entry. The read
    // below must give "" and not its default.
    ASSERT_TRUE(WriteProfileString(kSectionMail, kKeyFrom, ""));

    EXPECT_EQ(GetProfileInt(kSectionMainWindowSize, kKeyCX, 0), 640);
    EXPECT_EQ(GetProfileInt(kSectionSettings, kKeyLastActivePage, 1), -1);
    EXPECT_EQ(GetProfileString(kSectionSettings, kKeyLocation), "/opt/nivlor dir");
    EXPECT_EQ(GetProfileString(kSectionMail, kKeyFrom, "default"), "");
    // Names are case-insensitive, as the registry's.
    EXPECT_EQ(GetProfileString("settings", "LOCATION"), "/opt/nivlor dir");

    // 640 is 0x280, which lies in the registry as 80 02 00 00, low byte first. The length 4 is
    // needed because a string built from the literal alone would stop at the first zero.
    const std::string strCX("\x80\x02\0\0", 4);
    EXPECT_EQ(SectionValues(kSectionMainWindowSize),
              (std::vector<std::pair<std::string, StoredValue>>{{"CX", {REG_DWORD, strCX}}}));
    const auto settings = SectionValues(kSectionSettings);
    // Must hold before settings[1] is touched; with fewer values the index would run past the end.
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[1].first, "Location");
    EXPECT_EQ(settings[1].second, (StoredValue{REG_SZ, "/opt/nivlor dir"}));

    // Rewriting replaces the value in place.
    ASSERT_TRUE(WriteProfileInt(kSectionMainWindowSize, kKeyCX, 800));
    EXPECT_EQ(GetProfileInt(kSectionMainWindowSize, kKeyCX, 0), 800);
    EXPECT_EQ(SectionValues(kSectionMainWindowSize).size(), 1u);
}

// A number is read from a REG_DWORD of four bytes and from nothing else in the table. Text is read
// from REG_SZ and REG_EXPAND_SZ, with or without a terminator, and is not expanded. Text is never
// parsed as a number: "5" still gives the default 7.
TEST_F(ProfileTest, ValueOfAnotherTypeGivesTheDefault) {
    struct Case {
        const char* m_pszName;
        DWORD m_dwType;
        // The exact bytes to store. Where a terminator or zero bytes belong to them, the length is
        // spelled out, as in nine bytes for eight digits and a terminator.
        std::string m_strData;
        int m_nExpectedInt;
        std::string m_strExpectedText;
    } cases[] = {
        {"short text", REG_SZ, std::string("5\0", 2), 7, "5"},
        {"long text", REG_SZ, std::string("12345678\0", 9), 7, "12345678"},
        {"text without terminator", REG_SZ, "abc", 7, "abc"},
        {"unexpanded text", REG_EXPAND_SZ, std::string("%HOME%\0", 7), 7, "%HOME%"},
        {"number", REG_DWORD, std::string("\x05\0\0\0", 4), 5, "dflt"},
        {"four binary bytes", REG_BINARY, std::string("\x05\0\0\0", 4), 7, "dflt"},
        {"short number", REG_DWORD, std::string("\x05\0", 2), 7, "dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pszName);
        // Each round overwrites the same value, type included, so nothing of the case before is
        // left to be read.
        SetRawValue("Test", "Value", c.m_dwType, c.m_strData);
        EXPECT_EQ(GetProfileInt("Test", "Value", 7), c.m_nExpectedInt);
        EXPECT_EQ(GetProfileString("Test", "Value", "dflt"), c.m_strExpectedText);
    }
}

TEST_F(ProfileTest, NullValueDeletesEntryAndNullEntryDeletesSection) {
    ASSERT_TRUE(WriteProfileString(kSectionMail, kKeyMailServer, "smtp.local"));
    ASSERT_TRUE(WriteProfileString(kSectionMail, kKeyTo, "abuse@local"));
    ASSERT_TRUE(WriteProfileInt(kSectionSettings, kKeyPlayWarning, 0));
    // The handle is not used to watch anything: the key just has to exist, so that the end of the
    // test can tell whether deleting a section reached beyond the profile.
    HKEY hWatch = nullptr;
    ASSERT_EQ(
        RegCreateKeyEx(HKEY_CURRENT_USER, kRegistryMonitorKey, KEY_ALL_ACCESS, &hWatch, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(hWatch);

    // A null value takes out this one entry; the mail server written beside it must survive.
    EXPECT_TRUE(WriteProfileString(kSectionMail, kKeyTo, nullptr));
    EXPECT_EQ(GetProfileString(kSectionMail, kKeyTo, "gone"), "gone");
    EXPECT_EQ(GetProfileString(kSectionMail, kKeyMailServer), "smtp.local");
    EXPECT_TRUE(WriteProfileString(kSectionMail, kKeyTo, nullptr)); // already missing

    // With a null entry the section's key itself goes, with the mail server still in it.
    EXPECT_TRUE(WriteProfileString(kSectionMail, nullptr, nullptr));
    EXPECT_FALSE(KeyExists(std::string(kProfileRoot) + "\\Mail"));
    EXPECT_TRUE(WriteProfileString(kSectionMail, nullptr, nullptr)); // already missing
    // Deleting from a section that has never existed counts as success too, so callers need not
    // check first.
    EXPECT_TRUE(WriteProfileString("Never written", "Entry", nullptr));

    // Other sections and the watch list beside them stay.
    EXPECT_EQ(GetProfileInt(kSectionSettings, kKeyPlayWarning, 1), 0);
    EXPECT_TRUE(KeyExists(kRegistryMonitorKey));
}

// An empty section name would make the path end at the profile root, where a section delete would
// take every section with it. Such calls must fail, and the value written first must still be
// there afterwards.
TEST_F(ProfileTest, EmptySectionNameNeverReachesTheProfileRoot) {
    ASSERT_TRUE(WriteProfileInt(kSectionSettings, kKeyPlayWarning, 0));
    EXPECT_FALSE(WriteProfileString("", nullptr, nullptr));
    EXPECT_FALSE(WriteProfileString(nullptr, nullptr, nullptr));
    EXPECT_FALSE(WriteProfileInt("", "X", 1));
    EXPECT_EQ(GetProfileInt(kSectionSettings, kKeyPlayWarning, 1), 0);
}

// ---- CProfileList ----

using Entries = std::vector<std::string>;

// The cached reads give what the profile's own give, and every write of the
// profile, raw or through it, is seen by the next cached read.
TEST_F(ProfileTest, CachedReadsFollowEveryWrite) {
    struct Write {
        const char* pszWhat;
        std::function<void()> fnWrite;
    };
    // The order counts, as the writes build on one another: the text "7" replaces the integer 7
    // under the same name, 70 then replaces the text, and the deletions come last so that they
    // have something to delete.
    const std::vector<Write> writes = {
        {"nothing", [] {}},
        {"an integer", [] { ASSERT_TRUE(WriteProfileInt("Cache", "Number", 7)); }},
        {"a text", [] { ASSERT_TRUE(WriteProfileString("Cache", "Text", "seven")); }},
        {"the text under the integer's name",
         [] { ASSERT_TRUE(WriteProfileString("Cache", "Number", "7")); }},
        {"an integer out of range", [] { ASSERT_TRUE(WriteProfileInt("Cache", "Number", 70)); }},
        {"the default value", [] { ASSERT_TRUE(WriteProfileString("Cache", "", "unnamed")); }},
        {"a number of another size",
         [] { SetRawValue("Cache", "Number", REG_BINARY, std::string("\x07\0", 2)); }},
        {"the text deleted", [] { ASSERT_TRUE(WriteProfileString("Cache", "Text", nullptr)); }},
        {"the section deleted", [] { ASSERT_TRUE(WriteProfileString("Cache", nullptr, nullptr)); }},
    };
    for (const Write& write : writes) {
        SCOPED_TRACE(write.pszWhat);
        write.fnWrite();
        // The first round reads right after the write and the second with nothing changed in
        // between, so an answer taken from the registry and a repeated one are both compared.
        for (int nRound = 0; nRound < 2; ++nRound) {
            // Asked with two defaults in turn. If a missing entry were remembered together with
            // its default, the second call would give -1 where the profile gives -2.
            EXPECT_EQ(GetCachedProfileInt("Cache", "Number", -1),
                      GetProfileInt("Cache", "Number", -1));
            EXPECT_EQ(GetCachedProfileInt("Cache", "Number", -2),
                      GetProfileInt("Cache", "Number", -2));
            // With the range 0 to 9, the stored 7 lies inside and 70 outside. The expected result
            // comes from the uncached reader, so the two must agree on the fallback as well.
            EXPECT_EQ(GetCachedProfileIntInRange("Cache", "Number", 1, 0, 9),
                      GetProfileIntInRange("Cache", "Number", 1, 0, 9));
            EXPECT_EQ(GetCachedProfileString("Cache", "Text", "none"),
                      GetProfileString("Cache", "Text", "none"));
            // An empty entry name means the key's default value, while the null entry below names
            // nothing and gives the default text.
            EXPECT_EQ(GetCachedProfileString("Cache", "", "none"),
                      GetProfileString("Cache", "", "none"));
            EXPECT_EQ(GetCachedProfileString("Cache", nullptr, "none"), "none");
        }
    }
}

// A hold looks at the registry at its first cached read: a write before that
// read is seen, one after it only from the next hold on.
TEST_F(ProfileTest, AHoldTakesTheRegistrysStampAtItsFirstRead) {
    ASSERT_TRUE(WriteProfileInt("Cache", "Number", 1));
    // Puts 1 into the cache before the hold begins, so that reading 2 inside it proves the hold
    // did look at the registry again.
    EXPECT_EQ(GetCachedProfileInt("Cache", "Number", -1), 1);
    {
        CProfileCacheHold hold;
        ASSERT_TRUE(WriteProfileInt("Cache", "Number", 2));
        EXPECT_EQ(GetCachedProfileInt("Cache", "Number", -1), 2);
        ASSERT_TRUE(WriteProfileInt("Cache", "Number", 3));
        // The registry now holds 3, but the hold has already taken its stamp, so the cached 2 is
        // still given.
        EXPECT_EQ(GetCachedProfileInt("Cache", "Number", -1), 2);
        // A hold inside another does not look again: the outer one's stamp stays in force, and the
        // read still gives 2.
        CProfileCacheHold inner;
        EXPECT_EQ(GetCachedProfileInt("Cache", "Number", -1), 2);
    }
    // Both earlier holds ended with the block. The first read under this one looks at the registry
    // anew and finds 3.
    CProfileCacheHold next;
    EXPECT_EQ(GetCachedProfileInt("Cache", "Number", -1), 3);
}

TEST(ProfileListTest, OperationsOnAListOfFour) {
    struct Case {
        const char* m_pszName;
        // Must have four entries, since the loop below copies indices 0 to 3 without checking.
        Entries m_astrStart;
        std::function<void(CProfileList&)> m_fnDo;
        Entries m_astrExpected;
    } cases[] = {
        {"add to an empty list",
         {"", "", "", ""},
         [](CProfileList& l) { l.Add("80"); },
         {"80", "", "", ""}},
        {"adds go to the front",
         {"", "", "", ""},
         [](CProfileList& l) {
             // Each add pushes the earlier ones back, so a, b, c end up as c, b, a: the newest
             // text comes first.
             l.Add("a");
             l.Add("b");
             l.Add("c");
         },
         {"c", "b", "a", ""}},
        {"present text moves to the front",
         {"c", "b", "a", "d"},
         [](CProfileList& l) { l.Add("a"); },
         {"a", "c", "b", "d"}},
        {"present at the front stays",
         {"a", "b", "c", "d"},
         [](CProfileList& l) { l.Add("a"); },
         {"a", "b", "c", "d"}},
        {"present in a partly filled list keeps its length",
         {"b", "a", "", ""},
         [](CProfileList& l) { l.Add("a"); },
         {"a", "b", "", ""}},
        {"full list drops the last",
         {"a", "b", "c", "d"},
         [](CProfileList& l) { l.Add("e"); },
         {"e", "a", "b", "c"}},
        {"copy in the last entry is not kept twice",
         {"a", "b", "c", "d"},
         [](CProfileList& l) { l.Add("d"); },
         {"d", "a", "b", "c"}},
        {"text is compared exactly",
         {"abc", "", "", ""},
         [](CProfileList& l) { l.Add("ABC"); },
         {"ABC", "abc", "", ""}},
        {"empty text is not added",
         {"a", "b", "", ""},
         [](CProfileList& l) { l.Add(""); },
         {"a", "b", "", ""}},
        {"remove shifts the rest forward",
         {"a", "b", "c", "d"},
         [](CProfileList& l) { l.Remove(1); },
         {"a", "c", "d", ""}},
        {"remove the first",
         {"a", "b", "", ""},
         [](CProfileList& l) { l.Remove(0); },
         {"b", "", "", ""}},
        {"remove the last",
         {"a", "b", "c", "d"},
         [](CProfileList& l) { l.Remove(3); },
         {"a", "b", "c", ""}},
        {"remove outside the list does nothing",
         {"a", "b", "c", "d"},
         [](CProfileList& l) {
             // The nearest indices on either side of the valid 0 to 3.
             l.Remove(-1);
             l.Remove(4);
         },
         {"a", "b", "c", "d"}},
        {"clear", {"a", "b", "c", "d"}, [](CProfileList& l) { l.Clear(); }, {"", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pszName);
        // A new list for every case. The section and key format have no bearing here, because the
        // list is neither loaded nor stored.
        CProfileList list("Test", "item%d", 4);
        for (int i = 0; i < 4; ++i)
            list.SetAt(i, c.m_astrStart[i]);
        c.m_fnDo(list);
        EXPECT_EQ(list.GetEntries(), c.m_astrExpected);
    }
}

TEST(ProfileListTest, KeyNamesCountFromOneAndTakeNoOutsideFormatting) {
    // Keys count from one while indices count from zero, so the last of the 100 entries, index 99,
    // is "port100".
    const CProfileList ports(kSectionSafeports, kSafePortKeyFormat, kSafePortCount);
    EXPECT_EQ(ports.GetSize(), 100);
    EXPECT_EQ(ports.GetKeyName(0), "port1");
    EXPECT_EQ(ports.GetKeyName(99), "port100");
    // Only "%d" and "%%" mean anything; other conversions stay as text.
    const CProfileList odd("S", "%s%n%d-100%%", 2);
    // Index 1 puts 2 in place of "%d" and "%%" becomes "%", while "%s" and "%n" are copied as they
    // stand. Passing the format to a printf function would make it look for arguments that are not
    // there.
    EXPECT_EQ(odd.GetKeyName(1), "%s%n2-100%");
    // Index 5 is outside a list of two and reads as empty text.
    EXPECT_EQ(odd.GetAt(5), "");
}

class ProfileListStoreTest : public ProfileTest {};

TEST_F(ProfileListStoreTest, SafePortsStoreReplacesTheWholeSection) {
    // Leftovers of each sort: port1 and port2 will be written again, port2 from number to text,
    // while port7 and Comment have no place in the new list and must vanish.
    ASSERT_TRUE(WriteProfileString(kSectionSafeports, "port1", "139"));
    ASSERT_TRUE(WriteProfileString(kSectionSafeports, "port7", "25"));
    ASSERT_TRUE(WriteProfileString(kSectionSafeports, "Comment", "old"));
    ASSERT_TRUE(WriteProfileInt(kSectionSafeports, "port2", 8080));

    CProfileList ports(kSectionSafeports, kSafePortKeyFormat, kSafePortCount);
    // Adds go to the front, so 21, added last, is stored as port1 and 80 as port2. The list is not
    // loaded first, so the old entries are not merged in.
    ports.Add("80");
    ports.Add("21");
    ASSERT_TRUE(ports.Store());

    EXPECT_EQ(SectionValues(kSectionSafeports),
              (std::vector<std::pair<std::string, StoredValue>>{{"port1", {REG_SZ, "21"}},
                                                                {"port2", {REG_SZ, "80"}}}));
}

TEST_F(ProfileListStoreTest, LoadGivesEmptyEntriesForMissingKeys) {
    struct Case {
        const char* m_pszName;
        std::map<std::string, std::string> m_stored;
        Entries m_astrExpected;
    } cases[] = {
        {"no section", {}, {"", "", ""}},
        {"all present", {{"p1", "1"}, {"p2", "2"}, {"p3", "3"}}, {"1", "2", "3"}},
        {"a gap", {{"p1", "1"}, {"p3", "3"}}, {"1", "", "3"}},
        {"keys beyond the size are ignored", {{"p2", "2"}, {"p4", "4"}}, {"", "2", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pszName);
        // Clears what the case before stored; otherwise its p1 or p3 would fill a gap this case
        // expects. In the first round there is nothing to delete, which also succeeds.
        ASSERT_TRUE(WriteProfileString("List", nullptr, nullptr));
        for (const auto& [strKey, strText] : c.m_stored)
            ASSERT_TRUE(WriteProfileString("List", strKey.c_str(), strText.c_str()));
        CProfileList list("List", "p%d", 3);
        // Load must overwrite this even when p1 is missing; an entry without a key becomes empty
        // and does not keep its old text.
        list.SetAt(0, "stale");
        list.Load();
        EXPECT_EQ(list.GetEntries(), c.m_astrExpected);
    }
}

TEST_F(ProfileListStoreTest, StoreLeavesNoKeyForEmptyEntriesAndLoadsBack) {
    CProfileList list("List", "p%d", 4);
    // Entries 0 and 2 are set and 1 and 3 stay empty. Store keeps the positions: the keys are p1
    // and p3, not p1 and p2.
    list.SetAt(0, "a");
    list.SetAt(2, "c");
    ASSERT_TRUE(list.Store());
    const auto values = SectionValues("List");
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].first, "p1");
    EXPECT_EQ(values[1].first, "p3");

    // A second list, so that the entries compared can only have come from the registry.
    CProfileList loaded("List", "p%d", 4);
    loaded.Load();
    EXPECT_EQ(loaded.GetEntries(), (Entries{"a", "", "c", ""}));

    // An empty list stores as no section values at all.
    loaded.Clear();
    // Storing the cleared list must also take away the p1 and p3 that the first one left.
    ASSERT_TRUE(loaded.Store());
    EXPECT_TRUE(SectionValues("List").empty());
}

} // namespace
} // namespace nivlor
