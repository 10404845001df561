// Following a hyperlink: the desktop first, the ".htm" program second, and
// the shell result's reason when both fail.
#include "app/shell/link_opening.h"
#include "platform/win32/registry.h"
#include "support/temp_registry.h"

#include <gtest/gtest.h>
#include <vector>

namespace nivlor {
namespace {

constexpr const char* kTarget = "http://www.orbanex.com/nivlor";

// An empty value name addresses the key's default value, and the size counts the closing NUL that
// belongs to REG_SZ data. A failed ASSERT_EQ returns from this helper alone; the calling test runs
// on.
void WriteDefault(const char* pszSubKey, const std::string& strValue) {
    HKEY hKey = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, pszSubKey, KEY_ALL_ACCESS, &hKey, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(hKey, "", REG_SZ, reinterpret_cast<const BYTE*>(strValue.c_str()),
                  static_cast<DWORD>(strValue.size() + 1));
    RegCloseKey(hKey);
}

TEST(LinkOpeningTest, TheCommandIsCutAtItsFirstPlaceholder) {
    struct Case {
        const char* m_pszCommand;
        const char* m_pszLine;
    };
    // A quoted "%1" is looked for before a bare one: in the third case the bare %1 comes first,
    // yet it stays in the line and the cut is made at the quoted one. What follows the cut is
    // dropped, as " -new" shows. The blank ahead of the placeholder stays and one more is added,
    // hence two blanks; without a placeholder there is one.
    const Case aCases[] = {
        {"\"C:\\Program Files\\browser.exe\" -nohome \"%1\"",
         "\"C:\\Program Files\\browser.exe\" -nohome  http://www.orbanex.com/nivlor"},
        {"browser.exe %1 -new", "browser.exe  http://www.orbanex.com/nivlor"},
        {"browser.exe %1 \"%1\"", "browser.exe %1  http://www.orbanex.com/nivlor"},
        {"browser.exe", "browser.exe http://www.orbanex.com/nivlor"},
    };
    for (const Case& testCase : aCases)
        EXPECT_EQ(OpenCommandForTarget(testCase.m_pszCommand, kTarget), testCase.m_pszLine);
}

TEST(LinkOpeningTest, ReasonsFollowTheResult) {
    EXPECT_EQ(LinkFailureReason(2), "The specified file was not found.");
    EXPECT_EQ(LinkFailureReason(26), "A sharing violation occurred. ");
    EXPECT_EQ(LinkFailureReason(31),
              "There is no application associated\nwith the given filename extension.");
    EXPECT_EQ(LinkFailureReason(12), "Unknown Error (12) occurred.");
}

TEST(LinkOpeningTest, TheHtmProgramIsTriedOnlyAfterTheDesktopFails) {
    test::TempRegistry registry;
    std::vector<std::string> astrStarted;
    struct Case {
        int m_nShellResult;
        bool m_bRegistered;
        int m_nStartResult;
        bool m_bOpened;
        const char* m_pszMessage;
        std::size_t m_nStarts;
    };
    // Shell result 33 counts as opened, 2 and 31 as failures. The start result 2 in the first case
    // and 33 in the second must have no effect, since no program is started there. In the last
    // case both ways fail and the message gives the reason for 5, the later result, not for 31.
    const Case aCases[] = {
        {33, true, 2, true, "", 0},
        {2, false, 33, false, "Can't open link:\n\nThe specified file was not found.", 0},
        {31, true, 42, true, "", 1},
        {31, true, 5, false,
         "Can't open link:\n\nThe operating system denied\naccess to the specified file.", 1},
    };
    for (const Case& testCase : aCases) {
        astrStarted.clear();
        LinkOpeners openers;
        openers.m_fnShellOpen = [&](const std::string&) { return testCase.m_nShellResult; };
        openers.m_fnStartCommand = [&](const std::string& strLine) {
            astrStarted.push_back(strLine);
            return testCase.m_nStartResult;
        };
        // The first case leaves its keys in the registry, so the second must replace the look-up
        // to have no command. The others keep the default look-up, which reads the keys written
        // here.
        if (!testCase.m_bRegistered)
            openers.m_fnRegisteredCommand = [] { return std::string(); };
        else {
            WriteDefault(".htm", "htmlfile");
            WriteDefault("htmlfile\\shell\\open\\command", "browser \"%1\"");
        }
        std::string strMessage;
        EXPECT_EQ(FollowLink(kTarget, openers, strMessage), testCase.m_bOpened);
        EXPECT_EQ(strMessage, testCase.m_pszMessage);
        ASSERT_EQ(astrStarted.size(), testCase.m_nStarts);
        if (testCase.m_nStarts) {
            EXPECT_EQ(astrStarted[0], std::string("browser  ") + kTarget);
        }
    }
}

TEST(LinkOpeningTest, ARegisteredCommandNeedsBothKeys) {
    test::TempRegistry registry;
    EXPECT_EQ(RegisteredHtmOpenCommand(), "");
    // With ".htm" naming a class that has no open command yet, the answer is still empty.
    WriteDefault(".htm", "htmlfile");
    EXPECT_EQ(RegisteredHtmOpenCommand(), "");
    WriteDefault("htmlfile\\shell\\open\\command", "browser %1");
    EXPECT_EQ(RegisteredHtmOpenCommand(), "browser %1");
}

} // namespace
} // namespace nivlor
