/*
 * Answers what the main window shows for a command and whether it is enabled, from two constant
 * tables. SetCommandStatesForPage copies a page's row into the program-wide states and the
 * window's Remove flag, and IsCommandEnabled later reads them from there. Options and About depend
 * on window flags that no tab switch changes.
 */
#include "app/shell/command_table.h"

#include "host/command_states.h"

namespace nivlor {

namespace {

constexpr std::size_t kMaxToolTipLength = 80;

struct CommandPromptText {
    int m_nId;
    const char* m_pszText;
};

// Status-bar prompt and tooltip, separated by a line break.
constexpr CommandPromptText kPromptTexts[] = {
    {ID_FILE_MAIL, "Send log information to system administrator\nSend mail"},
    {ID_FILE_OPTIONS, "Change current settings\nOptions"},
    {ID_APP_EXIT, "Quit current session\nExit"},
    {ID_VIEW_LOG_FILE, "View current .log file\nView"},
    {ID_VIEW_CLEAR_LOG, "Clear window\nClear"},
    {ID_APP_ABOUT, "About Nivlor...\nAbout"},
    {ID_HIDE_RESTORE, "Hide window"},
    {ID_RESOLVE, "Resolve host\nResolve"},
    {ID_CONNECTED_PC, "Show only established connections\nConnected PC"},
    {ID_REFRESH, "Refresh window\nRefresh"},
    {ID_REMOVE, "Remove selected items\nRemove"},
};

// A command without a row, such as ID_HELP_TOPICS, gets an empty text, which leaves both its
// prompt and its tooltip empty.
std::string PromptText(int nId) {
    for (const CommandPromptText& prompt : kPromptTexts)
        if (prompt.m_nId == nId)
            return prompt.m_pszText;
    return "";
}

// The int members go to the program-wide states, m_bRemove to the window's own flags.
struct PageStates {
    int m_nResolve;
    int m_nRefresh;
    int m_nConnectedPc;
    bool m_bRemove;
    int m_nClear;
};

// Indexed by MainPage, so the rows must stay in the order of that enum.
constexpr PageStates kPageStates[kPageCount] = {
    {0, 0, 0, false, 1}, // Network
    {0, 0, 0, true, 0},  // Registry
    {0, 1, 0, true, 0},  // Process
    {1, 1, 1, false, 0}, // Netstat
};

} // namespace

std::string CommandStatusPrompt(int nId) {
    std::string strText = PromptText(nId);
    // Without a line break find gives npos and substr keeps the whole text, so ID_HIDE_RESTORE
    // still has the prompt "Hide window" although its tooltip is empty.
    return strText.substr(0, strText.find('\n'));
}

std::string CommandToolTip(int nId) {
    std::string strText = PromptText(nId);
    std::size_t nBreak = strText.find('\n');
    if (nBreak == std::string::npos)
        return "";
    // Skips the break itself and cuts the rest at kMaxToolTipLength bytes.
    return strText.substr(nBreak + 1, kMaxToolTipLength);
}

bool IsCommandEnabled(int nId, const MainWindowFlags& flags) {
    switch (nId) {
    case ID_FILE_OPTIONS:
        return flags.m_bOptionsEnabled;
    case ID_APP_ABOUT:
        return flags.m_bAboutEnabled;
    case ID_VIEW_CLEAR_LOG:
        return g_nClearEnabled != 0;
    case ID_RESOLVE:
        return g_nResolveEnabled != 0;
    case ID_CONNECTED_PC:
        return g_nConnectedPcEnabled != 0;
    case ID_REFRESH:
        return g_nRefreshEnabled != 0;
    case ID_REMOVE:
        return flags.m_bRemoveEnabled;
    // Commands with no state of their own, Exit for example, are enabled at all times, and so is
    // an unknown id.
    default:
        return true;
    }
}

bool SetCommandStatesForPage(int nPage, MainWindowFlags& flags) {
    // Checked before anything is written, so a tab index of -1 leaves the former states in place.
    if (nPage < 0 || nPage >= kPageCount)
        return false;
    // For Netstat, row 3, this turns Resolve, Refresh and Connected PC on and Clear and Remove
    // off.
    const PageStates& states = kPageStates[nPage];
    g_nResolveEnabled = states.m_nResolve;
    g_nRefreshEnabled = states.m_nRefresh;
    g_nConnectedPcEnabled = states.m_nConnectedPc;
    g_nClearEnabled = states.m_nClear;
    flags.m_bRemoveEnabled = states.m_bRemove;
    return true;
}

const char* HideRestoreText(bool bHidden) {
    // The ampersand makes H the item's mnemonic key; "Restore" has none.
    return bHidden ? "Restore" : "&Hide";
}

} // namespace nivlor
