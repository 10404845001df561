// The program's documents in the work folder, opened with the desktop's own
// programs: the help page and the log file.
#pragma once

namespace nivlor {

// The help file, an HTML page named without a folder: it is looked up in the
// current directory, the work folder.
inline constexpr const char* kHelpFileName = "nivlor.html";
inline constexpr const char* kLogFileName = "nivlor.log";

// Help Topics: the help page in the desktop's browser.
void OpenHelpTopics();
// View Log File: the log in the desktop's text editor; a missing file or
// editor is not reported.
void ViewLogFile();

} // namespace nivlor
