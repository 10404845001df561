/*
 * Exercises a Win32-style registry API whose keys and values live in an SQLite file, checking
 * return codes, output buffers and the state left in the store. The RegistryTest cases work below
 * HKEY_CURRENT_USER\Software\Test, which their fixture makes in a temporary store, while the other
 * cases handle the store file itself: opening, marking, locking, default path and sharing between
 * processes. Small helpers turn set, query and enumerate calls into strings and lists that can be
 * compared directly. Changes from outside come from a second raw SQLite connection or from a
 * writer program driven over pipes. In those cases the order of closing, changing and reopening
 * the store is part of what is tested.
 */
#include "platform/win32/registry.h"
#include "support/temp_registry.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the writer
// process inherits the environment of the test.
extern char** environ;

namespace nivlor {
namespace {

// The size tests count on the extra byte: "value" is stored as 6 bytes, an empty string as 1. The
// result of the call is passed on, so refusals can be checked through this helper as well.
LONG SetText(HKEY hKey, const char* pszName, const std::string& strText) {
    // Stored with the terminator counted, as Win32 callers do.
    return RegSetValueEx(hKey, pszName, REG_SZ, reinterpret_cast<const BYTE*>(strText.c_str()),
                         static_cast<DWORD>(strText.size() + 1));
}

// Makes the key below HKEY_CURRENT_USER with one text value.
LONG CreateWithText(const char* pszKey, const char* pszName, const std::string& strText) {
    // Starts as null so that the close below gets a defined argument even when the key could not
    // be made.
    HKEY hKey = nullptr;
    LONG lResult = RegCreateKeyEx(HKEY_CURRENT_USER, pszKey, KEY_ALL_ACCESS, &hKey, nullptr);
    if (lResult == ERROR_SUCCESS)
        lResult = SetText(hKey, pszName, strText);
    // Runs on the failure path too. Its own result is dropped, so the caller sees the first error
    // and not that of the close.
    RegCloseKey(hKey);
    return lResult;
}

// Gives nullopt for any failure, so a missing value, a dead handle and data longer than 511 bytes
// all look the same to the caller.
std::optional<std::string> QueryText(HKEY hKey, const char* pszName) {
    char szData[512] = {};
    // One byte is held back from the call. As the buffer starts zeroed, text stored without a
    // terminator still ends inside it.
    DWORD cbData = sizeof szData - 1;
    if (RegQueryValueEx(hKey, pszName, nullptr, reinterpret_cast<BYTE*>(szData), &cbData) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // Built as a C string, so the stored terminator does not become part of the result and tests
    // can compare with plain literals.
    return std::string(szData);
}

// Asks for index 0, 1, 2 and so on until a call fails. An error ends the list just as the last
// item does, so an empty result alone does not prove that the key exists.
std::vector<std::string> ValueNames(HKEY hKey) {
    std::vector<std::string> names;
    // The bound stops a faulty enumeration from running for ever. It must stay above the largest
    // list a test expects, which is 400 names in ThreadsShareTheStore.
    for (DWORD i = 0; i < 1000; ++i) {
        char szName[256];
        // Set again on each round because the call overwrites it with the length of the name it
        // returned.
        DWORD cchName = sizeof szName;
        if (RegEnumValue(hKey, i, szName, &cchName, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        // The returned length leaves out the terminator, so it is the exact size of the string.
        names.emplace_back(szName, cchName);
    }
    return names;
}

// Works as ValueNames does, with the same bound and the same silence about errors, but lists the
// direct subkeys.
std::vector<std::string> KeyNames(HKEY hKey) {
    std::vector<std::string> names;
    for (DWORD i = 0; i < 1000; ++i) {
        char szName[256];
        DWORD cchName = sizeof szName;
        if (RegEnumKeyEx(hKey, i, szName, &cchName) != ERROR_SUCCESS)
            break;
        names.emplace_back(szName, cchName);
    }
    return names;
}

// GoogleTest builds a new object for each test, so no test sees the keys of another. The store
// member is constructed before SetUp and destroyed after TearDown, so it spans the whole life of
// m_hKey.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so the tests may take m_hKey
        // as open. TearDown still runs.
        ASSERT_EQ(
            RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Test", KEY_ALL_ACCESS, &m_hKey, nullptr),
            ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(m_hKey); }

    // Opens a path relative to m_hKey. A null path gives a second handle to the same key, possibly
    // with fewer rights. The caller closes the handle. The check is an EXPECT because ASSERT
    // macros only compile in functions returning void.
    HKEY Open(const char* pszPath, DWORD samDesired) {
        HKEY hKey = nullptr;
        EXPECT_EQ(RegOpenKeyEx(m_hKey, pszPath, 0, samDesired, &hKey), ERROR_SUCCESS) << pszPath;
        return hKey;
    }

    test::TempRegistry m_registry;
    HKEY m_hKey = nullptr;
};

// Writes the whole table before reading any of it, so a value that disturbs another one would
// show. The type is only carried along: data that is odd for its type, such as text without a
// terminator, must come back byte for byte.
TEST_F(RegistryTest, TextNumberAndOtherTypesRoundTrip) {
    struct Case {
        const char* m_pszName;
        DWORD m_dwType;
        std::vector<BYTE> m_abData;
    };
    const Case cases[] = {
        {"Text", REG_SZ, {'v', 'a', 'l', 'u', 'e', 0}},
        {"Unterminated", REG_SZ, {'a', 'b', 'c'}}, // given back as stored
        {"Number", REG_DWORD, {0x04, 0x03, 0x02, 0x01}},
        {"Binary", REG_BINARY, {0x00, 0xFF, 0x00}},
        {"Empty", REG_BINARY, {}},
        {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}},
        {"Quad", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    // The empty case passes a size of 0, with a data pointer that may be null. That has to be
    // accepted; BadParametersAreRefused covers null with a size above 0.
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueEx(m_hKey, c.m_pszName, c.m_dwType, c.m_abData.data(),
                                static_cast<DWORD>(c.m_abData.size())),
                  ERROR_SUCCESS)
            << c.m_pszName;
    for (const Case& c : cases) {
        BYTE abData[64];
        // A filler that differs from the expected bytes, so that a byte the call reports but did
        // not write cannot match by luck.
        std::memset(abData, 0xEE, sizeof abData);
        // Carries the room available into the call and the stored size out of it.
        DWORD cbData = sizeof abData;
        DWORD dwType = 0;
        ASSERT_EQ(RegQueryValueEx(m_hKey, c.m_pszName, &dwType, abData, &cbData), ERROR_SUCCESS);
        EXPECT_EQ(dwType, c.m_dwType) << c.m_pszName;
        // Taking the range from the returned size checks length and content at once; the empty
        // case passes only if the size comes back as 0.
        EXPECT_EQ(std::vector<BYTE>(abData, abData + cbData), c.m_abData) << c.m_pszName;
    }
    DWORD dwNumber = 0;
    DWORD cbNumber = sizeof dwNumber;
    ASSERT_EQ(
        RegQueryValueEx(m_hKey, "Number", nullptr, reinterpret_cast<BYTE*>(&dwNumber), &cbNumber),
        ERROR_SUCCESS);
    // The bytes 04 03 02 01 read as a little-endian number: 4 + 3*256 + 2*65536 + 1*16777216 is
    // 0x01020304.
    EXPECT_EQ(dwNumber, 0x01020304u);
}

// Null and "" must name the same value, so each step writes or deletes with one form and reads
// with the other.
TEST_F(RegistryTest, DefaultValueHasTheEmptyName) {
    ASSERT_EQ(SetText(m_hKey, nullptr, "default"), ERROR_SUCCESS);
    EXPECT_EQ(QueryText(m_hKey, ""), "default");
    ASSERT_EQ(SetText(m_hKey, "", "again"), ERROR_SUCCESS);
    EXPECT_EQ(QueryText(m_hKey, nullptr), "again");
    // A single entry shows that the second write replaced the first value and did not add another
    // beside it.
    EXPECT_EQ(ValueNames(m_hKey), std::vector<std::string>{""});
    EXPECT_EQ(RegDeleteValue(m_hKey, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(QueryText(m_hKey, ""), std::nullopt);
}

// Each step sets ("+name") or deletes ("-name") a value.
TEST_F(RegistryTest, ValuesEnumerateInCreationOrder) {
    struct Case {
        std::vector<std::string> m_steps;
        std::vector<std::string> m_expected;
    };
    const Case cases[] = {
        {{"+a", "+b", "+c"}, {"a", "b", "c"}},
        {{"+c", "+b", "+a"}, {"c", "b", "a"}},
        {{"+a", "+b", "+a"}, {"a", "b"}},                  // rewritten keeps its place
        {{"+a", "+b", "+A"}, {"a", "b"}},                  // and its first spelling
        {{"+a", "+b", "-a", "+a"}, {"b", "a"}},            // re-created goes to the end
        {{"+a", "+b", "+c", "-c", "+c"}, {"a", "b", "c"}}, // even after the last one
        {{"+a", "+b", "+c", "-b"}, {"a", "c"}},
        {{"+a", "-A"}, {}},
    };
    // Numbers the cases so that each gets a key of its own, "Order0", "Order1" and so on.
    // Positions left over from one case cannot affect the next.
    int nCase = 0;
    for (const Case& c : cases) {
        const std::string strKey = "Order" + std::to_string(nCase++);
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyEx(m_hKey, strKey.c_str(), KEY_ALL_ACCESS, &hKey, nullptr),
                  ERROR_SUCCESS);
        for (const std::string& strStep : c.m_steps) {
            // Drops the sign, so "+a" becomes the name "a". The data written is the whole step,
            // but only the order of names is checked.
            const std::string strName = strStep.substr(1);
            if (strStep[0] == '+')
                ASSERT_EQ(SetText(hKey, strName.c_str(), strStep), ERROR_SUCCESS);
            else
                ASSERT_EQ(RegDeleteValue(hKey, strName.c_str()), ERROR_SUCCESS);
        }
        // For "+a", "+b", "-a", "+a" the list goes a, then a b, then b, and ends as b a, because
        // the deletion gave up the first place.
        EXPECT_EQ(ValueNames(hKey), c.m_expected) << strKey;
        RegCloseKey(hKey);
    }
}

// The names are created out of order and in mixed case. Comparing raw bytes would put "ALPHA2"
// before "Alpha", since 'L' sorts before 'l'; without regard to case "Alpha" is a prefix of
// "ALPHA2" and comes first.
TEST_F(RegistryTest, SubkeysEnumerateInCaseInsensitiveNameOrder) {
    for (const char* pszName : {"beta", "ALPHA2", "Alpha", "gamma", "0001", "0000"}) {
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyEx(m_hKey, pszName, KEY_ALL_ACCESS, &hKey, nullptr), ERROR_SUCCESS);
        RegCloseKey(hKey);
    }
    EXPECT_EQ(KeyNames(m_hKey),
              (std::vector<std::string>{"0000", "0001", "Alpha", "ALPHA2", "beta", "gamma"}));
    ASSERT_EQ(RegDeleteKey(m_hKey, "0000"), ERROR_SUCCESS);
    EXPECT_EQ(KeyNames(m_hKey),
              (std::vector<std::string>{"0001", "Alpha", "ALPHA2", "beta", "gamma"}));
}

// Win32 enumerates by position: after a change between two steps, index i is
// the i-th item of the key as it now is, whoever made the change.
TEST_F(RegistryTest, EnumerationStepsSeeChangesMadeBetweenThem) {
    // A raw connection to the same file, standing for a change that does not pass through the API.
    sqlite3* pOther = nullptr;
    ASSERT_EQ(sqlite3_open(m_registry.DatabasePath().c_str(), &pOther), SQLITE_OK);
    // Lets its deletes wait up to five seconds for a lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(pOther, 5000);
    // Both rounds build the same key and differ only in who deletes. The delete of "Steps" at the
    // end of a round lets the next one start from an empty key.
    for (const bool bOtherConnection : {false, true}) {
        SCOPED_TRACE(bOtherConnection ? "another connection" : "this connection");
        HKEY hKey = nullptr;
        ASSERT_EQ(RegCreateKeyEx(m_hKey, "Steps", KEY_ALL_ACCESS, &hKey, nullptr), ERROR_SUCCESS);
        for (const char* pszName : {"a", "b", "c"}) {
            HKEY hSub = nullptr;
            ASSERT_EQ(SetText(hKey, pszName, pszName), ERROR_SUCCESS);
            ASSERT_EQ(RegCreateKeyEx(hKey, pszName, KEY_ALL_ACCESS, &hSub, nullptr), ERROR_SUCCESS);
            RegCloseKey(hSub);
        }
        // Each buffer holds a one-letter name and its terminator with room to spare.
        char szValue[8], szKey[8];
        DWORD cchValue = sizeof szValue, cchKey = sizeof szKey;
        // Takes one step of both enumerations before the change, so that a position or list
        // remembered from this step would be put to the test by the next.
        ASSERT_EQ(RegEnumValue(hKey, 0, szValue, &cchValue, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegEnumKeyEx(hKey, 0, szKey, &cchKey), ERROR_SUCCESS);
        ASSERT_STREQ(szValue, "a");
        ASSERT_STREQ(szKey, "a");
        // The items already passed go away.
        if (bOtherConnection) {
            // The rows are matched by the folded name 'A' and the spelling 'a'. This test is the
            // only one writing to the temporary store, so these are the items made above.
            ASSERT_EQ(sqlite3_exec(pOther,
                                   "DELETE FROM reg_value WHERE fold = 'A' AND name = 'a';"
                                   "DELETE FROM reg_key WHERE fold = 'A' AND name = 'a'",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
        } else {
            ASSERT_EQ(RegDeleteValue(hKey, "a"), ERROR_SUCCESS);
            ASSERT_EQ(RegDeleteKey(hKey, "a"), ERROR_SUCCESS);
        }
        // The first step left the name length, 1, in both counters, which would be too small a
        // buffer now.
        cchValue = sizeof szValue;
        cchKey = sizeof szKey;
        ASSERT_EQ(RegEnumValue(hKey, 1, szValue, &cchValue, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegEnumKeyEx(hKey, 1, szKey, &cchKey), ERROR_SUCCESS);
        // The list was a, b, c and is now b, c, so index 1 is "c". An enumeration still working
        // from the old list would give "b".
        EXPECT_STREQ(szValue, "c");
        EXPECT_STREQ(szKey, "c");
        RegCloseKey(hKey);
        // Also removes the remaining values and the subkeys "b" and "c", since deleting a key
        // takes its subtree.
        ASSERT_EQ(RegDeleteKey(m_hKey, "Steps"), ERROR_SUCCESS);
    }
    sqlite3_close(pOther);
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
    HKEY hKey = nullptr;
    DWORD dwDisposition = 0;
    // Both levels are missing, and one call makes them.
    ASSERT_EQ(RegCreateKeyEx(m_hKey, "MixedCase\\Inner", KEY_ALL_ACCESS, &hKey, &dwDisposition),
              ERROR_SUCCESS);
    EXPECT_EQ(dwDisposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(SetText(hKey, "ValueName", "first"), ERROR_SUCCESS);
    RegCloseKey(hKey);

    ASSERT_EQ(RegCreateKeyEx(m_hKey, "MIXEDCASE\\inner", KEY_ALL_ACCESS, &hKey, &dwDisposition),
              ERROR_SUCCESS);
    EXPECT_EQ(dwDisposition, REG_OPENED_EXISTING_KEY);
    ASSERT_EQ(SetText(hKey, "VALUENAME", "second"), ERROR_SUCCESS);
    RegCloseKey(hKey);

    HKEY hUpper = nullptr;
    // Starts from the root and changes the case of every level, including the two the fixture
    // made.
    ASSERT_EQ(
        RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\test\\mixedcase\\INNER", 0, KEY_READ, &hUpper),
        ERROR_SUCCESS);
    EXPECT_EQ(QueryText(hUpper, "valuename"), "second");
    // The second write changed the data to "second" but left the name as it was first spelled, and
    // added no second value.
    EXPECT_EQ(ValueNames(hUpper), std::vector<std::string>{"ValueName"});
    RegCloseKey(hUpper);
    EXPECT_EQ(KeyNames(m_hKey), std::vector<std::string>{"MixedCase"});
    EXPECT_EQ(RegDeleteKey(m_hKey, "mixedCASE"), ERROR_SUCCESS);
    EXPECT_TRUE(KeyNames(m_hKey).empty());
}

// "Tree2" shares its first letters with "Tree" without lying below it. A delete that matched paths
// by plain text prefix would take it too.
TEST_F(RegistryTest, DeleteKeyTakesTheWholeSubtree) {
    HKEY hDeep = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_hKey, "Tree\\A\\B\\C", KEY_ALL_ACCESS, &hDeep, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetText(hDeep, "x", "1"), ERROR_SUCCESS);
    HKEY hSibling = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_hKey, "Tree2", KEY_ALL_ACCESS, &hSibling, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(SetText(hSibling, "y", "2"), ERROR_SUCCESS);

    ASSERT_EQ(RegDeleteKey(m_hKey, "Tree"), ERROR_SUCCESS);
    EXPECT_EQ(KeyNames(m_hKey), std::vector<std::string>{"Tree2"});
    // The sibling is read through a handle opened before the delete, which must go on working.
    EXPECT_EQ(QueryText(hSibling, "y"), "2");

    // The same path made again is a new, empty key; the old handle stays dead.
    HKEY hAgain = nullptr;
    DWORD dwDisposition = 0;
    ASSERT_EQ(RegCreateKeyEx(m_hKey, "Tree\\A\\B\\C", KEY_ALL_ACCESS, &hAgain, &dwDisposition),
              ERROR_SUCCESS);
    EXPECT_EQ(dwDisposition, REG_CREATED_NEW_KEY);
    EXPECT_TRUE(ValueNames(hAgain).empty());
    EXPECT_EQ(QueryText(hDeep, "x"), std::nullopt);
    // The handle to the deleted key closes without error as well: the life of a handle does not
    // depend on that of its key.
    for (HKEY h : {hDeep, hSibling, hAgain})
        EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
}

// Once the key is gone, each call made through the old handle gives ERROR_FILE_NOT_FOUND and not
// an invalid parameter. Only the close succeeds, and it is still owed.
TEST_F(RegistryTest, HandleToADeletedKeyFindsNothing) {
    HKEY hGone = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_hKey, "Gone", KEY_ALL_ACCESS, &hGone, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(SetText(hGone, "v", "1"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(m_hKey, "Gone"), ERROR_SUCCESS);

    char szName[32];
    DWORD cchName = sizeof szName;
    DWORD dwCount = 0;
    HKEY hSub = nullptr;
    // With neither a buffer nor a size the call only asks whether the value exists.
    EXPECT_EQ(RegQueryValueEx(hGone, "v", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetText(hGone, "w", "2"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(hGone, "v"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegEnumValue(hGone, 0, szName, &cchName, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegEnumKeyEx(hGone, 0, szName, &cchName), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryInfoKey(hGone, &dwCount, nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyEx(hGone, "Sub", KEY_ALL_ACCESS, &hSub, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyEx(hGone, nullptr, 0, KEY_READ, &hSub), ERROR_FILE_NOT_FOUND);
    // The empty path means the key of the handle itself, and that key is no longer there to
    // delete.
    EXPECT_EQ(RegDeleteKey(hGone, ""), ERROR_FILE_NOT_FOUND);
    // Neither the refused create nor the refused open may have handed out a handle.
    EXPECT_EQ(hSub, nullptr);
    EXPECT_EQ(RegCloseKey(hGone), ERROR_SUCCESS);
}

TEST_F(RegistryTest, MissingKeysAndValuesAreNotFound) {
    HKEY hKey = nullptr;
    EXPECT_EQ(RegOpenKeyEx(m_hKey, "Nowhere", 0, KEY_READ, &hKey), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(hKey, nullptr);
    // The fixture made this path below HKEY_CURRENT_USER. Finding it here would mean that the
    // roots share their keys.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Test", 0, KEY_READ, &hKey),
              ERROR_FILE_NOT_FOUND); // another root
    DWORD cbData = 0;
    EXPECT_EQ(RegQueryValueEx(m_hKey, "Nothing", nullptr, nullptr, &cbData), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(m_hKey, "Nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(m_hKey, "Nowhere"), ERROR_FILE_NOT_FOUND);
    // A missing parent gives the same code as a missing last level.
    EXPECT_EQ(RegDeleteKey(m_hKey, "Nowhere\\Deeper"), ERROR_FILE_NOT_FOUND);
}

// Rights belong to the handle and not to the key: three handles to one key are used side by side,
// and each may do only what it was opened for.
TEST_F(RegistryTest, WritesNeedTheRightAccess) {
    ASSERT_EQ(SetText(m_hKey, "v", "1"), ERROR_SUCCESS);
    HKEY hRead = Open(nullptr, KEY_READ);
    HKEY hWrite = Open(nullptr, KEY_WRITE);
    HKEY hSub = nullptr;
    char szName[32];
    DWORD cchName = sizeof szName;

    EXPECT_EQ(SetText(hRead, "v", "2"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(hRead, "v"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCreateKeyEx(hRead, "New", KEY_ALL_ACCESS, &hSub, nullptr), ERROR_ACCESS_DENIED);
    // KEY_WRITE does not include reading, so queries and enumerations are refused on this handle.
    EXPECT_EQ(RegQueryValueEx(hWrite, "v", nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegEnumValue(hWrite, 0, szName, &cchName, nullptr, nullptr, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegEnumKeyEx(hWrite, 0, szName, &cchName), ERROR_ACCESS_DENIED);
    // Read through m_hKey, which has full rights, to show that the refused calls changed nothing.
    EXPECT_EQ(QueryText(m_hKey, "v"), "1");
    EXPECT_TRUE(KeyNames(m_hKey).empty());

    EXPECT_EQ(SetText(hWrite, "v", "3"), ERROR_SUCCESS);
    EXPECT_EQ(QueryText(hRead, "v"), "3");
    RegCloseKey(hRead);
    RegCloseKey(hWrite);
}

TEST_F(RegistryTest, RootsCannotBeDeleted) {
    HKEY hRootAgain = nullptr;
    // An ordinary handle that happens to lead to a root. It has full access, so the refusal below
    // comes from the key being a root and not from missing rights.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "", 0, KEY_ALL_ACCESS, &hRootAgain), ERROR_SUCCESS);
    for (HKEY hRoot : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                       HKEY_CURRENT_CONFIG, HKEY_DYN_DATA, hRootAgain})
        EXPECT_EQ(RegDeleteKey(hRoot, ""), ERROR_ACCESS_DENIED);
    // The key made by the fixture is still there, so the refused deletes did not empty the root on
    // the way.
    EXPECT_EQ(KeyNames(hRootAgain), std::vector<std::string>{"Software"});
    RegCloseKey(hRootAgain);
    // A key opened as itself may be deleted through its handle.
    HKEY hSelf = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_hKey, "Self", KEY_ALL_ACCESS, &hSelf, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(hSelf, ""), ERROR_SUCCESS);
    EXPECT_TRUE(KeyNames(m_hKey).empty());
    RegCloseKey(hSelf);
}

// Covers handles that are not open keys, paths with empty parts, missing pointers and calls out of
// turn. All must give ERROR_INVALID_PARAMETER.
TEST_F(RegistryTest, BadParametersAreRefused) {
    HKEY hClosed = Open(nullptr, KEY_READ);
    ASSERT_EQ(RegCloseKey(hClosed), ERROR_SUCCESS);
    // Its address serves as a pointer that was never handed out as a key.
    int nNotAKey = 0;
    const HKEY hForeign = reinterpret_cast<HKEY>(&nNotAKey);
    const HKEY hPerformanceData = reinterpret_cast<HKEY>(0x80000004u); // not a root here

    // The cast gives all elements the type HKEY, without which the type of the list could not be
    // deduced.
    for (HKEY hBad : {static_cast<HKEY>(nullptr), hClosed, hForeign, hPerformanceData}) {
        HKEY hOut = nullptr;
        char szName[32];
        DWORD cchName = sizeof szName;
        EXPECT_EQ(RegOpenKeyEx(hBad, "x", 0, KEY_READ, &hOut), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegCreateKeyEx(hBad, "x", KEY_ALL_ACCESS, &hOut, nullptr),
                  ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegQueryValueEx(hBad, "x", nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(SetText(hBad, "x", "1"), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegDeleteValue(hBad, "x"), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegDeleteKey(hBad, "x"), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegEnumValue(hBad, 0, szName, &cchName, nullptr, nullptr, nullptr),
                  ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegEnumKeyEx(hBad, 0, szName, &cchName), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegQueryInfoKey(hBad, nullptr, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_PARAMETER);
        // For hClosed this is a second close, which must be noticed.
        EXPECT_EQ(RegCloseKey(hBad), ERROR_INVALID_PARAMETER);
    }
    // Each path has an empty part: at the start, at the end, in the middle, or on both sides of a
    // lone separator.
    for (const char* pszPath : {"\\Lead", "Trail\\", "Dou\\\\ble", "\\"}) {
        HKEY hOut = nullptr;
        EXPECT_EQ(RegCreateKeyEx(m_hKey, pszPath, KEY_ALL_ACCESS, &hOut, nullptr),
                  ERROR_INVALID_PARAMETER)
            << pszPath;
        EXPECT_EQ(RegOpenKeyEx(m_hKey, pszPath, 0, KEY_READ, &hOut), ERROR_INVALID_PARAMETER)
            << pszPath;
        EXPECT_EQ(RegDeleteKey(m_hKey, pszPath), ERROR_INVALID_PARAMETER) << pszPath;
    }
    // A path such as "Trail\" must be refused before its valid first part is created, so no key
    // may be left behind.
    EXPECT_TRUE(KeyNames(m_hKey).empty());

    BYTE abData[4];
    char szName[8];
    EXPECT_EQ(RegOpenKeyEx(m_hKey, "x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    // A data buffer is useless without the size that says how much it can hold. Leaving out both
    // is allowed.
    EXPECT_EQ(RegQueryValueEx(m_hKey, "x", nullptr, abData, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(m_hKey, "x", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumValue(m_hKey, 0, szName, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumKeyEx(m_hKey, 0, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    // Null is refused here, although "" is accepted and means the key itself.
    EXPECT_EQ(RegDeleteKey(m_hKey, nullptr), ERROR_INVALID_PARAMETER);
    // No transaction has been begun, so there is nothing to commit or roll back.
    EXPECT_EQ(RegCommitTransaction(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegRollbackTransaction(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenRegistryStore(""), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, SmallBuffersGiveMoreDataAndTheNeededSize) {
    ASSERT_EQ(SetText(m_hKey, "LongName", "twelve chars"), ERROR_SUCCESS); // 13 bytes
    HKEY hSub = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_hKey, "Subkey", KEY_ALL_ACCESS, &hSub, nullptr), ERROR_SUCCESS);
    RegCloseKey(hSub);

    BYTE abData[64];
    char szName[64];
    // One byte short of the 13 that are stored: twelve characters and the terminator.
    DWORD cbData = 12;
    EXPECT_EQ(RegQueryValueEx(m_hKey, "LongName", nullptr, abData, &cbData), ERROR_MORE_DATA);
    EXPECT_EQ(cbData, 13u);
    cbData = 0;
    // With no buffer to fill, even a size of 0 is not an error, so callers can ask for the size
    // first and then allocate.
    EXPECT_EQ(RegQueryValueEx(m_hKey, "LongName", nullptr, nullptr, &cbData), ERROR_SUCCESS);
    EXPECT_EQ(cbData, 13u); // size only

    // The name buffer must hold the terminator too.
    DWORD cchName = 8;
    cbData = sizeof abData;
    EXPECT_EQ(RegEnumValue(m_hKey, 0, szName, &cchName, nullptr, abData, &cbData), ERROR_MORE_DATA);
    // The length comes back without the terminator, so a caller that tries again must offer one
    // more than this, here 9.
    EXPECT_EQ(cchName, 8u);
    cchName = 9;
    cbData = 5;
    DWORD dwType = 0;
    // The name fits its 9 characters but the data does not fit in 5 bytes. The call fails, yet it
    // still fills in the name, the type and the size needed.
    EXPECT_EQ(RegEnumValue(m_hKey, 0, szName, &cchName, &dwType, abData, &cbData), ERROR_MORE_DATA);
    EXPECT_EQ(cbData, 13u);
    EXPECT_STREQ(szName, "LongName"); // the name fitted
    EXPECT_EQ(dwType, REG_SZ);
    // Both counters must be set again because the last call replaced them. These are the smallest
    // values that work.
    cchName = 9;
    cbData = 13;
    EXPECT_EQ(RegEnumValue(m_hKey, 0, szName, &cchName, &dwType, abData, &cbData), ERROR_SUCCESS);
    EXPECT_EQ(cchName, 8u);
    EXPECT_EQ(cbData, 13u);

    // "Subkey" has 6 letters, so 6 leaves no room for the terminator and 7 is just enough.
    cchName = 6;
    EXPECT_EQ(RegEnumKeyEx(m_hKey, 0, szName, &cchName), ERROR_MORE_DATA);
    EXPECT_EQ(cchName, 6u);
    cchName = 7;
    EXPECT_EQ(RegEnumKeyEx(m_hKey, 0, szName, &cchName), ERROR_SUCCESS);
    EXPECT_EQ(cchName, 6u);
    EXPECT_STREQ(szName, "Subkey");
}

TEST_F(RegistryTest, EnumerationsEndWithNoMoreItems) {
    char szName[32];
    DWORD cchName = sizeof szName;
    EXPECT_EQ(RegEnumValue(m_hKey, 0, szName, &cchName, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumKeyEx(m_hKey, 0, szName, &cchName), ERROR_NO_MORE_ITEMS);
    // The value and the subkey made next share the name "one", which shows that the two
    // enumerations count separately.
    ASSERT_EQ(SetText(m_hKey, "one", "1"), ERROR_SUCCESS);
    HKEY hSub = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_hKey, "one", KEY_ALL_ACCESS, &hSub, nullptr), ERROR_SUCCESS);
    RegCloseKey(hSub);
    // The counter is passed on as the two failed calls left it, so this also needs them not to
    // have shrunk it below the 4 characters of "one" with its terminator.
    EXPECT_EQ(RegEnumValue(m_hKey, 0, szName, &cchName, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    cchName = sizeof szName;
    EXPECT_EQ(RegEnumKeyEx(m_hKey, 0, szName, &cchName), ERROR_SUCCESS);
    cchName = sizeof szName;
    EXPECT_EQ(RegEnumValue(m_hKey, 1, szName, &cchName, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumKeyEx(m_hKey, 1, szName, &cchName), ERROR_NO_MORE_ITEMS);
    // The largest index must not wrap round or turn negative and so reach an existing item.
    EXPECT_EQ(RegEnumKeyEx(m_hKey, 0xFFFFFFFFu, szName, &cchName), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, QueryInfoKeyGivesCountsAndLongestSizes) {
    struct Expected {
        DWORD m_cSubKeys, m_cchMaxSubKey, m_cValues, m_cchMaxValueName, m_cbMaxValue;
    };
    auto info = [&](HKEY hKey) {
        // Starts every field at a value that is wrong for both uses below, so an output the call
        // leaves unwritten is noticed.
        Expected got{99, 99, 99, 99, 99};
        EXPECT_EQ(RegQueryInfoKey(hKey, &got.m_cSubKeys, &got.m_cchMaxSubKey, &got.m_cValues,
                                  &got.m_cchMaxValueName, &got.m_cbMaxValue),
                  ERROR_SUCCESS);
        return got;
    };
    Expected got = info(m_hKey);
    // The fields are unsigned, so one comparison of the sum with 0 stands for five.
    EXPECT_EQ(got.m_cSubKeys + got.m_cchMaxSubKey + got.m_cValues + got.m_cchMaxValueName +
                  got.m_cbMaxValue,
              0u);

    for (const char* pszName : {"0000", "Longest key", "b"}) {
        HKEY hSub = nullptr;
        ASSERT_EQ(RegCreateKeyEx(m_hKey, pszName, KEY_ALL_ACCESS, &hSub, nullptr), ERROR_SUCCESS);
        RegCloseKey(hSub);
    }
    HKEY hGrandchild = nullptr; // not a direct subkey, not counted
    ASSERT_EQ(RegCreateKeyEx(m_hKey, "b\\A much longer grandchild", KEY_ALL_ACCESS, &hGrandchild,
                             nullptr),
              ERROR_SUCCESS);
    RegCloseKey(hGrandchild);
    ASSERT_EQ(SetText(m_hKey, "DriverDesc", "x"), ERROR_SUCCESS);
    // Stored as 100 bytes with its terminator, which is the expected largest data size. Name
    // lengths leave the terminator out: 11 for "Longest key", 10 for "DriverDesc".
    ASSERT_EQ(SetText(m_hKey, "v", std::string(99, 'd')), ERROR_SUCCESS);
    got = info(m_hKey);
    EXPECT_EQ(got.m_cSubKeys, 3u);
    EXPECT_EQ(got.m_cchMaxSubKey, 11u);
    EXPECT_EQ(got.m_cValues, 2u);
    EXPECT_EQ(got.m_cchMaxValueName, 10u);
    EXPECT_EQ(got.m_cbMaxValue, 100u);
    // Every output is optional, so the call can be used just to check the handle.
    EXPECT_EQ(RegQueryInfoKey(m_hKey, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
}

// Checks through the fixture's one handle, which stays usable across rollbacks and commits.
TEST_F(RegistryTest, TransactionLandsWholeOrNotAtAll) {
    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
    ASSERT_EQ(SetText(m_hKey, "a", "1"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(m_hKey, "b", "2"), ERROR_SUCCESS);
    ASSERT_EQ(RegRollbackTransaction(), ERROR_SUCCESS);
    EXPECT_TRUE(ValueNames(m_hKey).empty());

    // A nested rollback undoes only its own part.
    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
    ASSERT_EQ(SetText(m_hKey, "kept", "1"), ERROR_SUCCESS);
    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
    ASSERT_EQ(SetText(m_hKey, "undone", "2"), ERROR_SUCCESS);
    ASSERT_EQ(RegRollbackTransaction(), ERROR_SUCCESS);
    // Written after the inner rollback, so the outer transaction must still be open and able to
    // take writes. The commit that follows pairs with the outer begin.
    ASSERT_EQ(SetText(m_hKey, "also kept", "3"), ERROR_SUCCESS);
    ASSERT_EQ(RegCommitTransaction(), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(m_hKey), (std::vector<std::string>{"kept", "also kept"}));
}

TEST_F(RegistryTest, OtherThreadsWriteOutsideATransaction) {
    // The other thread's write must wait for the rollback, not join the batch.
    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
    ASSERT_EQ(SetText(m_hKey, "batch", "1"), ERROR_SUCCESS);
    // Starts at a value other than ERROR_SUCCESS, so a write that never reported back would fail
    // the check.
    LONG lOther = -1;
    std::thread other([&] { lOther = SetText(m_hKey, "other", "2"); });
    // Gives the other thread time to reach its write while the transaction is open. A slower
    // thread writes after the rollback, and the outcome is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(RegRollbackTransaction(), ERROR_SUCCESS);
    // Must come before lOther is read, since nothing else orders the two threads.
    other.join();
    EXPECT_EQ(lOther, ERROR_SUCCESS);
    // Had the write joined the transaction, the rollback would have removed "other" as well.
    EXPECT_EQ(ValueNames(m_hKey), std::vector<std::string>{"other"});
}

TEST_F(RegistryTest, HandlesOfAnEarlierStoreAreRefused) {
    HKEY hOld = Open(nullptr, KEY_ALL_ACCESS);
    // Makes a second store the current one, so hOld now belongs to a store that is no longer in
    // use.
    test::TempRegistry other;
    EXPECT_EQ(SetText(hOld, "v", "1"), ERROR_INVALID_PARAMETER);
    // The stale handle can do no work but must still be closed, and that succeeds.
    EXPECT_EQ(RegCloseKey(hOld), ERROR_SUCCESS);
}

// Each thread opens its own handle to the same key, writes a value, reads it back and closes the
// handle again, so handle bookkeeping and database access both run in parallel.
TEST_F(RegistryTest, ThreadsShareTheStore) {
    constexpr int kThreads = 4;
    constexpr int kCount = 100;
    std::vector<std::thread> threads;
    // One counter for each thread means that no two threads write the same element. The counters
    // are read only after the joins.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCount; ++i) {
                // Thread number and round make the name unique, as in "2-17", so no thread
                // overwrites the value of another.
                const std::string strName = std::to_string(t) + "-" + std::to_string(i);
                HKEY hKey = nullptr;
                if (RegOpenKeyEx(m_hKey, nullptr, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS ||
                    SetText(hKey, strName.c_str(), strName) != ERROR_SUCCESS ||
                    QueryText(hKey, strName.c_str()) != strName ||
                    RegCloseKey(hKey) != ERROR_SUCCESS)
                    ++failures[t];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    EXPECT_EQ(ValueNames(m_hKey).size(), static_cast<std::size_t>(kThreads * kCount));
}

TEST_F(RegistryTest, KeysDeeperThanTheLimitAreNotMade) {
    // m_hKey is two levels down; this path ends at the deepest level allowed.
    std::string strPath = "d";
    // The first "d" is level 3, and each round adds one level. With a limit of 5 the loop runs for
    // 3 and 4 and gives "d\d\d", levels 3, 4 and 5.
    for (int i = 3; i < kMaxKeyDepth; ++i)
        strPath += "\\d";
    HKEY hDeepest = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_hKey, strPath.c_str(), KEY_ALL_ACCESS, &hDeepest, nullptr),
              ERROR_SUCCESS);
    const std::string strLimit =
        "a key may lie at most " + std::to_string(kMaxKeyDepth) + " levels below its root";
    HKEY hKey = nullptr;
    // From the deepest key's own handle and by the whole path from above.
    EXPECT_EQ(RegCreateKeyEx(hDeepest, "e", KEY_ALL_ACCESS, &hKey, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegistryFailureText(), strLimit);
    EXPECT_EQ(RegCreateKeyEx(m_hKey, (strPath + "\\e").c_str(), KEY_ALL_ACCESS, &hKey, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(hKey, nullptr);
    // Opening does not test the limit: a key that is too deep simply does not exist. This failure
    // also replaces the earlier reason with an empty text.
    EXPECT_EQ(RegOpenKeyEx(hDeepest, "e", 0, KEY_READ, &hKey), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegistryFailureText(), "");
    // Keys within the limit are still opened through the same call.
    EXPECT_EQ(RegCreateKeyEx(m_hKey, strPath.c_str(), KEY_READ, &hKey, nullptr), ERROR_SUCCESS);
    RegCloseKey(hKey);
    RegCloseKey(hDeepest);
}

TEST(RegistryStore, TheReasonInWordsBelongsToTheCallThatFailed) {
    test::TempRegistry registry;
    const std::string strFolder = registry.Folder() + "/folder.db";
    // A folder in the place of the file makes the open fail with a reason whose wording is known.
    ASSERT_EQ(mkdir(strFolder.c_str(), 0755), 0);
    EXPECT_EQ(OpenRegistryStore(strFolder), ERROR_OPEN_FAILED);
    EXPECT_EQ(RegistryFailureText(), "the registry file " + strFolder + " is a folder");
    // Another thread's calls have reasons of their own.
    std::thread([] { EXPECT_EQ(RegistryFailureText(), ""); }).join();
    // A successful call clears the reason left by the failed one.
    ASSERT_EQ(OpenRegistryStore(registry.DatabasePath()), ERROR_SUCCESS);
    EXPECT_EQ(RegistryFailureText(), "");

    // The reason of a failed batch outlasts its rollback and the closing of its keys.
    std::string strTooDeep = "k";
    // Gives kMaxKeyDepth + 1 parts, which is too deep below any key.
    for (int i = 1; i <= kMaxKeyDepth; ++i)
        strTooDeep += "\\k";
    HKEY hKey = nullptr;
    ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Batch", KEY_ALL_ACCESS, &hKey, nullptr),
              ERROR_SUCCESS);
    HKEY hDeep = nullptr;
    EXPECT_EQ(RegCreateKeyEx(hKey, strTooDeep.c_str(), KEY_ALL_ACCESS, &hDeep, nullptr),
              ERROR_INVALID_PARAMETER);
    // Copied now, because it is compared again after the close and the rollback.
    const std::string strTooDeepReason = RegistryFailureText();
    EXPECT_NE(strTooDeepReason, "");
    RegCloseKey(hKey);
    EXPECT_EQ(RegRollbackTransaction(), ERROR_SUCCESS);
    EXPECT_EQ(RegistryFailureText(), strTooDeepReason);
    // Refused for a missing pointer, the call has no reason in words.
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Batch", KEY_ALL_ACCESS, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    // A failure without words must not leave the reason of an earlier call standing.
    EXPECT_EQ(RegistryFailureText(), "");
    // The key was made inside the transaction that was rolled back, so it is gone.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Batch", 0, KEY_READ, &hKey), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegistryFailureText(), "");
}

// SQLite's application id of the file, or -1.
sqlite3_int64 ApplicationId(const std::string& strPath) {
    // Opened read-only, which neither creates a missing file nor changes the one being looked at.
    sqlite3* pDb = nullptr;
    sqlite3_int64 nId = -1;
    sqlite3_stmt* pStmt = nullptr;
    // The chain stops at the first step that fails, which leaves the result at -1.
    if (sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(pDb, "PRAGMA application_id", -1, &pStmt, nullptr) == SQLITE_OK &&
        sqlite3_step(pStmt) == SQLITE_ROW)
        nId = sqlite3_column_int64(pStmt, 0);
    // The statement has to go before the connection, as sqlite3_close refuses to close while one
    // is left. Finalizing a null statement does nothing.
    sqlite3_finalize(pStmt);
    sqlite3_close(pDb);
    return nId;
}

TEST(RegistryStore, AStoreMadeBeforeTheMarkIsOpenedAndMarked) {
    test::TempRegistry registry;
    // The id a store is expected to carry, both when newly made and after an unmarked one has been
    // opened.
    constexpr sqlite3_int64 kMark = 0x4E765267;
    EXPECT_EQ(ApplicationId(registry.DatabasePath()), kMark);
    ASSERT_EQ(CreateWithText("Old", "v", "kept"), ERROR_SUCCESS);
    // Closed first, so the raw connection below has the file to itself and the later open has to
    // look at it afresh.
    CloseRegistryStore();
    // As a store made before the mark: the same tables, no application id.
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(registry.DatabasePath().c_str(), &pDb), SQLITE_OK);
    // SQLite uses 0 for a file whose id was never set.
    ASSERT_EQ(sqlite3_exec(pDb, "PRAGMA application_id = 0", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(pDb);
    ASSERT_EQ(ApplicationId(registry.DatabasePath()), 0);

    ASSERT_EQ(OpenRegistryStore(registry.DatabasePath()), ERROR_SUCCESS);
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Old", 0, KEY_READ, &hKey), ERROR_SUCCESS);
    EXPECT_EQ(QueryText(hKey, "v"), "kept");
    RegCloseKey(hKey);
    CloseRegistryStore();
    // Opening alone has put the mark back; the value read above shows that the content was kept.
    EXPECT_EQ(ApplicationId(registry.DatabasePath()), kMark);
}

TEST(RegistryStore, AWriterHoldingTheFileTooLongFailsTheWrite) {
    test::TempRegistry registry;
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Busy", KEY_ALL_ACCESS, &hKey, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetText(hKey, "v", "before"), ERROR_SUCCESS);

    // Another connection takes the write lock and keeps it past the time-out.
    sqlite3* pOther = nullptr;
    ASSERT_EQ(sqlite3_open(registry.DatabasePath().c_str(), &pOther), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once. The uncommitted update gives the reader below
    // something it must not see: a zero byte would read back as an empty text.
    ASSERT_EQ(sqlite3_exec(pOther, "BEGIN IMMEDIATE; UPDATE reg_value SET data = x'00'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(QueryText(hKey, "v"), "before"); // readers do not wait
    // Waits for the lock until the store gives up, so this line takes as long as the store's
    // time-out.
    EXPECT_EQ(SetText(hKey, "v", "after"), ERROR_LOCK_VIOLATION);
    sqlite3_exec(pOther, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(pOther);

    // The refused write left the old text, and the same handle can write again once the lock is
    // free.
    EXPECT_EQ(QueryText(hKey, "v"), "before");
    EXPECT_EQ(SetText(hKey, "v", "after"), ERROR_SUCCESS);
    RegCloseKey(hKey);
}

TEST(RegistryStore, FilePathFollowsTheEnvironment) {
    struct Case {
        const char* m_pszRegistry;
        const char* m_pszDataHome;
        const char* m_pszHome;
        const char* m_pszExpected;
    };
    // A non-empty NIVLOR_REGISTRY wins and is used as it is. Next comes XDG_DATA_HOME, but only as
    // an absolute path, and last HOME with .local/share. An empty first variable counts as unset.
    const Case cases[] = {
        {"/r/reg.db", "/d", "/h", "/r/reg.db"},
        {nullptr, "/d", "/h", "/d/nivlor/registry.db"},
        {"", "/d", "/h", "/d/nivlor/registry.db"},
        {nullptr, nullptr, "/h", "/h/.local/share/nivlor/registry.db"},
        {nullptr, "relative", "/h", "/h/.local/share/nivlor/registry.db"},
    };
    // Copies the text, since a later setenv may invalidate the pointer from getenv. The optional
    // keeps an unset variable apart from an empty one.
    auto saved = [](const char* pszName) -> std::optional<std::string> {
        const char* psz = std::getenv(pszName);
        return psz ? std::optional<std::string>(psz) : std::nullopt;
    };
    auto put = [](const char* pszName, const char* pszValue) {
        if (pszValue)
            setenv(pszName, pszValue, 1);
        else
            unsetenv(pszName);
    };
    const char* const names[] = {"NIVLOR_REGISTRY", "XDG_DATA_HOME", "HOME"};
    // Taken before the first change, so that tests running later in this process find the
    // environment as it was.
    std::optional<std::string> before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = saved(names[i]);
    for (const Case& c : cases) {
        put(names[0], c.m_pszRegistry);
        put(names[1], c.m_pszDataHome);
        put(names[2], c.m_pszHome);
        EXPECT_EQ(RegistryFilePath(), c.m_pszExpected);
    }
    for (int i = 0; i < 3; ++i)
        put(names[i], before[i] ? before[i]->c_str() : nullptr);
}

TEST(RegistryStore, FirstCallOpensTheDefaultFileAndMakesItsFolder) {
    test::TempRegistry registry;
    // With no store open, the next registry call has to find and open one by itself.
    CloseRegistryStore();
    // None of the three folders exists yet.
    const std::string strPath = registry.Folder() + "/made/on/demand/registry.db";
    setenv("NIVLOR_REGISTRY", strPath.c_str(), 1);
    HKEY hKey = nullptr;
    // Opens the store on demand, at the path from the variable, before it makes the key.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "System", KEY_ALL_ACCESS, &hKey, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
    struct stat info {};
    EXPECT_EQ(stat(strPath.c_str(), &info), 0);
    // Reopened, the key is still there.
    ASSERT_EQ(OpenRegistryStore(strPath), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "system", 0, KEY_READ, &hKey), ERROR_SUCCESS);
    RegCloseKey(hKey);
}

TEST(RegistryStore, AFileThatIsNoDatabaseIsReported) {
    test::TempRegistry registry;
    const std::string strPath = registry.Folder() + "/not-a-database.db";
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the store opens it.
    std::ofstream(strPath) << std::string(4096, 'x');
    EXPECT_EQ(OpenRegistryStore(strPath), ERROR_REGISTRY_CORRUPT);
    HKEY hKey = nullptr;
    // The failed open must not stop a good file from being opened and used afterwards.
    ASSERT_EQ(OpenRegistryStore(registry.DatabasePath()), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Still", KEY_ALL_ACCESS, &hKey, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
}

// Another process of the test's own, with pipes to its stdin and stdout.
class CWriterProcess {
public:
    // Starts the writer program with its stdin and stdout on two pipes. The constructor cannot
    // return an error, so callers check Started before they use the object.
    explicit CWriterProcess(const std::vector<std::string>& args) {
        int anIn[2], anOut[2];
        if (pipe(anIn) != 0 || pipe(anOut) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in the order added: the pipe ends are first copied to stdin
        // and stdout, and only then are the originals closed. A write end of its own stdin left
        // open would keep the child from ever seeing end of file.
        posix_spawn_file_actions_adddup2(&actions, anIn[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, anOut[1], STDOUT_FILENO);
        for (int fd : {anIn[0], anIn[1], anOut[0], anOut[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
        // Owns the text that argv points into. It must be complete before the pointers are taken,
        // since growing it could move the strings, and it must live until the spawn.
        std::vector<std::string> all{NIVLOR_REGISTRY_WRITER};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : all)
            argv.push_back(s.data());
        // The argument list ends with a null pointer.
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends. If it kept the write end of the output pipe, ReadLine
        // would never see end of file after the child exits.
        close(anIn[0]);
        close(anOut[1]);
        m_fdIn = anIn[1];
        m_fdOut = anOut[0];
    }
    ~CWriterProcess() {
        // Holds only if the process was started and not yet waited for. It is then killed and
        // reaped, so a test that returns early leaves no process behind.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_fdIn >= 0)
            close(m_fdIn);
        if (m_fdOut >= 0)
            close(m_fdOut);
    }
    // A copy would kill the same process and close the same descriptors a second time.
    CWriterProcess(const CWriterProcess&) = delete;
    CWriterProcess& operator=(const CWriterProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // Sends one byte as the starting signal. The negation and the cast quiet the warning about an
    // unused result.
    void Go() { (void)!write(m_fdIn, "g", 1); }
    // The next line of output, or nothing after the time-out or at the end.
    std::optional<std::string> ReadLine(int nTimeoutMs = 60000) {
        // Serves a line from the bytes already read, or else reads more. If a read brings
        // "0\n1\n2", the calls give "0" and "1", and the third waits for the rest of the line. The
        // time-out applies to each wait, not to the whole call.
        for (int nRound = 0; nRound < 100000; ++nRound) {
            const std::size_t nEnd = m_strPending.find('\n');
            if (nEnd != std::string::npos) {
                std::string strLine = m_strPending.substr(0, nEnd);
                m_strPending.erase(0, nEnd + 1);
                return strLine;
            }
            pollfd poller{m_fdOut, POLLIN, 0};
            if (poll(&poller, 1, nTimeoutMs) <= 0)
                return std::nullopt;
            char achBuffer[4096];
            const ssize_t cb = read(m_fdOut, achBuffer, sizeof achBuffer);
            // Zero is end of file and below zero an error. An unfinished last line is not
            // returned.
            if (cb <= 0)
                return std::nullopt;
            m_strPending.append(achBuffer, static_cast<std::size_t>(cb));
        }
        return std::nullopt;
    }
    // Only sends the signal. Wait must follow to reap the process and get its status.
    void Kill() { kill(m_pid, SIGKILL); }
    // Returns the raw status of waitpid: 0 for a normal exit with code 0, otherwise to be read
    // with macros such as WIFSIGNALED.
    int Wait() {
        int nStatus = 0;
        waitpid(m_pid, &nStatus, 0);
        // Keeps the destructor from signalling a process id that the system may since have given
        // to another process.
        m_pid = -1;
        return nStatus;
    }

private:
    pid_t m_pid = -1;
    int m_fdIn = -1;
    int m_fdOut = -1;
    // Bytes read from the pipe after the last line handed out. They are kept between calls because
    // one read may bring several lines.
    std::string m_strPending;
};

TEST(RegistryProcesses, TwoWritersAtOnceLoseNothing) {
    test::TempRegistry registry;
    // A fresh file, so that the two also race to make the schema.
    const std::string strPath = registry.Folder() + "/shared.db";
    constexpr int kCount = 500;
    // Both processes are started before either gets its signal, so that their bursts overlap as
    // far as possible.
    CWriterProcess first({strPath, "burst", "first", std::to_string(kCount)});
    CWriterProcess second({strPath, "burst", "second", std::to_string(kCount)});
    ASSERT_TRUE(first.Started() && second.Started());
    first.Go();
    second.Go();
    EXPECT_EQ(first.ReadLine(), "done");
    EXPECT_EQ(second.ReadLine(), "done");
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);

    // This process opens the file only now, after both writers have ended, so it takes no part in
    // the race.
    ASSERT_EQ(OpenRegistryStore(strPath), ERROR_SUCCESS);
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, &hKey), ERROR_SUCCESS);
    DWORD cValues = 0;
    ASSERT_EQ(RegQueryInfoKey(hKey, nullptr, nullptr, &cValues, nullptr, nullptr), ERROR_SUCCESS);
    // Two writers with 500 values each make 1000. The loop below then checks each one, as every
    // value holds its own name as text.
    EXPECT_EQ(cValues, 2u * kCount);
    for (const char* pszPrefix : {"first", "second"})
        for (int i = 0; i < kCount; ++i) {
            const std::string strName = std::string(pszPrefix) + "-" + std::to_string(i);
            ASSERT_EQ(QueryText(hKey, strName.c_str()), strName);
        }
    RegCloseKey(hKey);
}

// Returns the first row of SQLite's check, which is "ok" for a sound file. The starting text
// remains if the file cannot be opened or the check cannot be run.
std::string IntegrityCheck(const std::string& strPath) {
    sqlite3* pDb = nullptr;
    std::string strResult = "cannot open";
    if (sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* pStmt = nullptr;
        if (sqlite3_prepare_v2(pDb, "PRAGMA integrity_check", -1, &pStmt, nullptr) == SQLITE_OK &&
            sqlite3_step(pStmt) == SQLITE_ROW)
            strResult = reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0));
        sqlite3_finalize(pStmt);
    }
    sqlite3_close(pDb);
    return strResult;
}

TEST(RegistryProcesses, AKilledWriterLeavesOnlyWholeWrites) {
    test::TempRegistry registry;
    CloseRegistryStore(); // the writer alone has the file open
    long nLastReported = -1;
    {
        // Asks for far more pairs than the 40 lines read below, so that the writer is still at
        // work when it is killed.
        CWriterProcess writer({registry.DatabasePath(), "pairs", "100000"});
        ASSERT_TRUE(writer.Started());
        for (int i = 0; i < 40; ++i) {
            const std::optional<std::string> line = writer.ReadLine();
            ASSERT_TRUE(line.has_value());
            nLastReported = std::stol(*line);
        }
        writer.Kill();
        // Proves that the writer died from the signal and had not come to its end before.
        EXPECT_TRUE(WIFSIGNALED(writer.Wait()));
    }
    // Checked through a separate read-only connection before the store opens the file again.
    EXPECT_EQ(IntegrityCheck(registry.DatabasePath()), "ok");
    ASSERT_EQ(OpenRegistryStore(registry.DatabasePath()), ERROR_SUCCESS);

    HKEY hPairs = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Pairs", 0, KEY_READ, &hPairs), ERROR_SUCCESS);
    const std::optional<std::string> last = QueryText(hPairs, "Last");
    ASSERT_TRUE(last.has_value());
    const long nLast = std::stol(*last);
    // The writer may have committed more pairs after the last line read here, so the stored number
    // may be higher but not lower.
    EXPECT_GE(nLast, nLastReported); // every reported commit is there
    // Pairs 0 to Last, each with both halves whole, and nothing after.
    DWORD cSubKeys = 0;
    ASSERT_EQ(RegQueryInfoKey(hPairs, &cSubKeys, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Pairs are numbered from 0, so a last number of 57 means 58 subkeys. One more would be a pair
    // whose "Last" never landed.
    EXPECT_EQ(cSubKeys, static_cast<DWORD>(nLast + 1));
    // One byte more than a half should have, so a half that is slightly too long shows up in the
    // size check.
    std::vector<BYTE> abData(64 * 1024 + 1);
    for (long i = 0; i <= nLast; ++i) {
        const std::string strPair = "Pair-" + std::to_string(i);
        HKEY hPair = nullptr;
        ASSERT_EQ(RegOpenKeyEx(hPairs, strPair.c_str(), 0, KEY_READ, &hPair), ERROR_SUCCESS)
            << strPair;
        for (const char* pszHalf : {"A", "B"}) {
            DWORD cbData = static_cast<DWORD>(abData.size());
            ASSERT_EQ(RegQueryValueEx(hPair, pszHalf, nullptr, abData.data(), &cbData),
                      ERROR_SUCCESS)
                << strPair << pszHalf;
            ASSERT_EQ(cbData, 64u * 1024);
            // Each byte of a half is the pair number cut to 8 bits: pair 300 is filled with 44. A
            // half mixed from two writes would show a different byte.
            for (DWORD j = 0; j < cbData; ++j)
                ASSERT_EQ(abData[j], static_cast<BYTE>(i)) << strPair << pszHalf;
        }
        RegCloseKey(hPair);
    }
    RegCloseKey(hPairs);
}

// Checks the call with EXPECT because it returns a value, which rules out ASSERT.
RegChangeStamp StampNow() {
    RegChangeStamp stamp;
    EXPECT_EQ(RegQueryChangeStamp(stamp), ERROR_SUCCESS);
    return stamp;
}

// The change stamp moves with every write to the file, whoever makes it, and
// with nothing else; a write inside a read transaction ends its snapshot and
// lands.
TEST(RegistryProcesses, TheChangeStampMovesWithEveryWriteAndNothingElse) {
    test::TempRegistry registry;
    ASSERT_EQ(CreateWithText("Shared", "First", "1"), ERROR_SUCCESS);
    struct Step {
        const char* pszWhat;
        std::function<void()> fnDo;
        bool bMoves;
    };
    // The steps run in this order on one store and build on each other: the read transaction reads
    // "other-0", which the writer process stored in an earlier step.
    const std::vector<Step> steps = {
        {"nothing", [] {}, false},
        {"reads",
         [] {
             HKEY hKey = nullptr;
             ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, &hKey),
                       ERROR_SUCCESS);
             EXPECT_EQ(QueryText(hKey, "First"), "1");
             EXPECT_EQ(ValueNames(hKey).size(), 1u);
             RegCloseKey(hKey);
         },
         false},
        {"a write of this process", [] { ASSERT_EQ(CreateWithText("Shared", "First", "2"), 0); },
         true},
        {"a transaction undone",
         [] {
             // Nothing is left of the write after the rollback, yet the stamp is expected to move.
             // A moved stamp therefore does not prove that the content differs.
             ASSERT_EQ(RegBeginTransaction(), ERROR_SUCCESS);
             ASSERT_EQ(CreateWithText("Shared", "Undone", "x"), ERROR_SUCCESS);
             ASSERT_EQ(RegRollbackTransaction(), ERROR_SUCCESS);
         },
         true},
        {"a write of another process",
         [&registry] {
             CWriterProcess writer({registry.DatabasePath(), "burst", "other", "1"});
             ASSERT_TRUE(writer.Started());
             writer.Go();
             EXPECT_EQ(writer.ReadLine(), "done");
             EXPECT_EQ(writer.Wait(), 0);
         },
         true},
        {"a write inside a read transaction",
         [] {
             ASSERT_EQ(RegBeginReadTransaction(), ERROR_SUCCESS);
             HKEY hKey = nullptr;
             ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Shared", 0, KEY_ALL_ACCESS, &hKey),
                       ERROR_SUCCESS);
             EXPECT_EQ(QueryText(hKey, "other-0"), "other-0");
             // The write goes through although a read transaction is open, and is visible at once
             // through the same handle. Ending the read transaction afterwards must still succeed.
             EXPECT_EQ(SetText(hKey, "Inside", "in"), ERROR_SUCCESS);
             EXPECT_EQ(QueryText(hKey, "Inside"), "in");
             RegCloseKey(hKey);
             EXPECT_EQ(RegEndReadTransaction(), ERROR_SUCCESS);
         },
         true},
        {"the store opened again",
         [&registry] { ASSERT_EQ(OpenRegistryStore(registry.DatabasePath()), ERROR_SUCCESS); },
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pszWhat);
        const RegChangeStamp before = StampNow();
        step.fnDo();
        // Compares in both directions: a stamp that moves after a mere read is as wrong as one
        // that stays after a write.
        EXPECT_EQ(StampNow() != before, step.bMoves);
    }
    // No read transaction is open any more, so another end is refused.
    EXPECT_EQ(RegEndReadTransaction(), ERROR_INVALID_PARAMETER);
}

TEST(RegistryProcesses, AReadOnlyFileRefusesWrites) {
    // Only root can switch to another user, so the case is skipped for everyone else.
    if (geteuid() != 0)
        GTEST_SKIP() << "the writer must be able to become another user";
    test::TempRegistry registry;
    ASSERT_EQ(CreateWithText("Fixed", "Kept", "kept"), ERROR_SUCCESS);
    CloseRegistryStore();
    // The writer runs as an ordinary user, which may add files to the folder
    // (SQLite's shared-memory file) but may not write the database.
    ASSERT_EQ(chmod(registry.Folder().c_str(), 01777), 0);
    // Leaves writing to the owner; other users can only read.
    ASSERT_EQ(chmod(registry.DatabasePath().c_str(), 0644), 0);

    CWriterProcess writer({registry.DatabasePath(), "readonly"});
    ASSERT_TRUE(writer.Started());
    // open, query, data, set, delete value, create key, delete key
    EXPECT_EQ(writer.ReadLine(), "0 0 kept 5 5 5 5");
    EXPECT_EQ(writer.Wait(), 0);
}

} // namespace
} // namespace nivlor
