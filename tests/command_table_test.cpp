// The main window's command table: what each tab enables, and the prompt
// texts split into status-bar prompts and tooltips.
#include "app/shell/command_table.h"
#include "host/command_states.h"

#include <gtest/gtest.h>
#include <map>

namespace nivlor {
namespace {

TEST(CommandTableTest, EachTabEnablesItsCommands) {
    // The states of Resolve, Refresh, Connected PC, Remove and Clear per tab;
    // every other command is always enabled.
    struct Case {
        int m_nPage;
        bool m_bResolve, m_bRefresh, m_bConnectedPc, m_bRemove, m_bClear;
    };
    const Case aCases[] = {
        {kPageNetwork, false, false, false, false, true},
        {kPageRegistry, false, false, false, true, false},
        {kPageProcess, false, true, false, true, false},
        {kPageNetstat, true, true, true, false, false},
    };
    // Shared by all cases and left at its defaults, so the differences between tabs come from
    // SetCommandStatesForPage alone.
    MainWindowFlags flags;
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_nPage);
        ASSERT_TRUE(SetCommandStatesForPage(testCase.m_nPage, flags));
        const std::map<int, bool> expected = {
            {ID_RESOLVE, testCase.m_bResolve},          {ID_REFRESH, testCase.m_bRefresh},
            {ID_CONNECTED_PC, testCase.m_bConnectedPc}, {ID_REMOVE, testCase.m_bRemove},
            {ID_VIEW_CLEAR_LOG, testCase.m_bClear},
        };
        // Walks over every command and not just the five in the map. One missing from the map must
        // be enabled: on the network tab ID_REFRESH is expected off, while ID_APP_ABOUT, which has
        // no entry, is expected on.
        for (int nId : kAllCommands) {
            auto found = expected.find(nId);
            EXPECT_EQ(IsCommandEnabled(nId, flags), found == expected.end() || found->second)
                << nId;
        }
    }
}

TEST(CommandTableTest, AnIndexThatNamesNoPageChangesNothing) {
    MainWindowFlags flags;
    // Sets a known state first, so that a change made by a refused index can be seen.
    ASSERT_TRUE(SetCommandStatesForPage(kPageNetstat, flags));
    // One below the range, the first index past it, and one far outside.
    for (int nPage : {-1, kPageCount, 99})
        EXPECT_FALSE(SetCommandStatesForPage(nPage, flags));
    // The two values differ on this tab, so clearing or setting all states at once would fail one
    // of the checks.
    EXPECT_EQ(g_nResolveEnabled, 1);
    EXPECT_EQ(g_nClearEnabled, 0);
}

TEST(CommandTableTest, OpenDialogsDisableTheirCommands) {
    MainWindowFlags flags;
    flags.m_bOptionsEnabled = false;
    EXPECT_FALSE(IsCommandEnabled(ID_FILE_OPTIONS, flags));
    EXPECT_TRUE(IsCommandEnabled(ID_APP_ABOUT, flags));
    // Back to the defaults, so that the second half has only the About flag off.
    flags = {};
    flags.m_bAboutEnabled = false;
    EXPECT_FALSE(IsCommandEnabled(ID_APP_ABOUT, flags));
    EXPECT_TRUE(IsCommandEnabled(ID_FILE_OPTIONS, flags));
}

TEST(CommandTableTest, PromptTextsSplitAtTheLineBreak) {
    struct Case {
        int m_nId;
        const char* m_pszPrompt;
        const char* m_pszTip;
    };
    // The part before the line break is the status prompt, the part after it the tooltip.
    // ID_HIDE_RESTORE shows a prompt without a tip, and ID_HELP_TOPICS gives two empty texts.
    const Case aCases[] = {
        {ID_FILE_MAIL, "Send log information to system administrator", "Send mail"},
        {ID_CONNECTED_PC, "Show only established connections", "Connected PC"},
        {ID_HIDE_RESTORE, "Hide window", ""},
        {ID_HELP_TOPICS, "", ""},
    };
    for (const Case& testCase : aCases) {
        EXPECT_EQ(CommandStatusPrompt(testCase.m_nId), testCase.m_pszPrompt);
        EXPECT_EQ(CommandToolTip(testCase.m_nId), testCase.m_pszTip);
    }
}

} // namespace
} // namespace nivlor
