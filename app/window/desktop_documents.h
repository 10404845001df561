// The program's documents in the work folder, opened with the desktop's own
// programs: the help page and the log file. When the desktop has no program
// for the file, or the one it starts fails, a message box says so.
#pragma once

#include "host/prompts.h"

#include <string>

class QObject;

namespace nivlor {

// The help file, an HTML page named without a folder: it is looked up in the
// current directory, the work folder.
inline constexpr const char* kHelpFileName = "nivlor.html";
inline constexpr const char* kLogFileName = "nivlor.log";

// The message of a file the desktop could not open.
std::string NoProgramToOpenText(const std::string& strPath);

// Opens the file of the work folder with the desktop's program for it,
// through xdg-open when it is installed, else through Qt's desktop services.
// A failure (no such program, or the program ending with an error) is
// reported through prompts, on the user-interface thread, perhaps after
// this returns; pContext owns the process and must outlive prompts' use.
void OpenDocument(const char* pszFileName, IPrompts& prompts, QObject* pContext);

// Help Topics: the help page in the desktop's browser.
void OpenHelpTopics(IPrompts& prompts, QObject* pContext);
// View Log File: the log in the desktop's text editor.
void ViewLogFile(IPrompts& prompts, QObject* pContext);

} // namespace nivlor
