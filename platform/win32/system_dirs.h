// Stand-ins for the Windows directory and the Windows system directory, and a
// file look-up that ignores case as the Windows file system does.
#pragma once

#include <string>

namespace nivlor {

// $NIVLOR_WINDIR when set; otherwise the Wine prefix's drive_c/windows
// ($WINEPREFIX, else ~/.wine) when that folder exists; otherwise empty.
std::string GetWindowsDirectory();

// The Windows directory's system32 folder when present, else its system
// folder when present; empty when there is neither.
std::string GetSystemDirectory();

// The path of the entry of strFolder whose name equals strName ignoring ASCII
// case (an exact match wins), or empty when there is none. Leading "\" or "/"
// of strName are ignored, so "\KEYHOOK.DLL" names a file inside the folder.
std::string FindFileInFolder(const std::string& strFolder, const std::string& strName);

} // namespace nivlor
