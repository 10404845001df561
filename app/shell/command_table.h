// The main window's commands: their ids (one id whether a command comes from
// a menu, the toolbar or the tray menu), their prompt texts and when each is
// enabled. No widget here, so that the table can be tested without a display.
#pragma once

#include <string>

namespace nivlor {

inline constexpr int ID_FILE_MAIL = 40033;
inline constexpr int ID_FILE_OPTIONS = 40011;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_VIEW_LOG_FILE = 40010;
inline constexpr int ID_VIEW_CLEAR_LOG = 40017;
inline constexpr int ID_HELP_TOPICS = 57667;
inline constexpr int ID_APP_ABOUT = 40003;
inline constexpr int ID_HIDE_RESTORE = 40020;
inline constexpr int ID_RESOLVE = 40045;
inline constexpr int ID_CONNECTED_PC = 40048;
inline constexpr int ID_REFRESH = 40040;
inline constexpr int ID_REMOVE = 40046;

// Every command of the window, in the order of the table above.
inline constexpr int kAllCommands[] = {
    ID_FILE_MAIL, ID_FILE_OPTIONS, ID_APP_EXIT, ID_VIEW_LOG_FILE, ID_VIEW_CLEAR_LOG, ID_HELP_TOPICS,
    ID_APP_ABOUT, ID_HIDE_RESTORE, ID_RESOLVE,  ID_CONNECTED_PC,  ID_REFRESH,        ID_REMOVE,
};

// The pages of the tab sheet, which are also its tab indices.
enum MainPage { kPageNetwork = 0, kPageRegistry = 1, kPageProcess = 2, kPageNetstat = 3 };
inline constexpr int kPageCount = 4;

// The window's own flags that the table reads besides the program-wide states
// of host/command_states.h.
struct MainWindowFlags {
    bool m_bOptionsEnabled = true; // false while the Options sheet is open
    bool m_bAboutEnabled = true;   // false while the About box is open
    bool m_bRemoveEnabled = false;
};

// The status-bar prompt of a command (its prompt text before the line break)
// and its tooltip (after it, at most 80 characters); empty where it has none.
std::string CommandStatusPrompt(int nId);
std::string CommandToolTip(int nId);

bool IsCommandEnabled(int nId, const MainWindowFlags& flags);

// The states a tab switch sets: the program-wide ones and the Remove flag.
// False, with nothing changed, for an index that names no page.
bool SetCommandStatesForPage(int nPage, MainWindowFlags& flags);

// The text of the hide-or-restore item: "Restore" while the window is hidden.
const char* HideRestoreText(bool bHidden);

} // namespace nivlor
