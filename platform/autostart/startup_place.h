// A place Linux starts programs from, as a watch-list location names it: a
// folder whose files are the items ("FILE_DIR": XDG autostart, systemd
// units, /etc/cron.d, /etc/profile.d, /etc/sudoers.d) or a whole file whose
// lines are the items ("FILE_LN": crontabs, ld.so.preload, rc.local, shell
// start-up files, /etc/environment). One reader of these places serves the
// registry monitor and the trojan removal.
#pragma once

#include "platform/autostart/start_commands.h"
#include "platform/autostart/watched_lines.h"
#include "platform/files/whole_file.h"

#include <string>
#include <string_view>
#include <vector>

namespace nivlor {

inline constexpr const char* kKindStartupFolder = "FILE_DIR";
inline constexpr const char* kKindStartupLines = "FILE_LN";

// A start-up file is read up to this bound; a real one holds a few kilobytes.
inline constexpr std::size_t kStartupFileBound = std::size_t{256} << 10;
// A folder's files past this many are not listed.
inline constexpr std::size_t kMaxStartupFolderFiles = 4096;

struct StartupPlace {
    std::string m_strPath; // the folder or file, "~" and "%USER%" put in
    StartupFileFormat m_format = StartupFileFormat::kPlain;
    // "*.wants": the subfolders whose names end in ".wants" hold items too.
    std::string m_strSubfolders;
};

// A location's data: the path, then optionally ";" and the format word of
// its files or lines ("desktop", "unit", "cron", "crontab"), then ";" and the
// subfolder pattern. A leading "~/" stands for the home folder and "%USER%"
// for the user's login name; a path that needs one of them when the user has
// none gives an empty path.
StartupPlace ParseStartupPlace(std::string_view svData);

// One file of a watched folder.
struct StartupFolderFile {
    std::string m_strName; // below the folder: "x.desktop", "multi-user.target.wants/x.service"
    std::string m_strPath;
};

// The files and links of the folder and of its matching subfolders, by
// name; subfolders that do not match and anything past the bound are left
// out. astrSubfolders gets the matching subfolders' paths. Returns 0, or the
// errno of reading the folder itself; a subfolder that cannot be read holds
// no files.
int ListStartupFolder(const StartupPlace& place, std::vector<StartupFolderFile>& aFiles,
                      std::vector<std::string>& astrSubfolders);

// One file as the monitor holds it: a symbolic link by its target, any other
// file by its bytes (kRegularOnly, up to kStartupFileBound).
struct StartupFile {
    bool m_bLink = false;
    std::string m_strLinkTarget;
    WholeFile m_content; // a link's: the file it points at
};

StartupFile ReadStartupFile(const std::string& strPath);

// What the monitor shows of a start-up file: its commands joined by " ; ",
// or when it names none "sha256 " and the digest of its bytes.
std::string StartupFileShownValue(StartupFileFormat format, std::string_view svBytes);

// A start-up entry that starts a given program: a whole file (autostart
// entry, unit) or one cron line of a file.
struct StartupEntryFound {
    std::string m_strFile;
    bool m_bWholeFile = true;
    WatchedLine m_line; // when not whole: the line, by its place in m_strFile's bytes
};

// The entries of the places whose command names strProgram by its whole
// path: autostart entries and units (whole files), lines of cron tables and
// of cron.d files. Places of other formats are passed over.
std::vector<StartupEntryFound> FindStartupEntriesNaming(const std::vector<StartupPlace>& aFolders,
                                                        const std::vector<StartupPlace>& aLineFiles,
                                                        const std::string& strProgram);

} // namespace nivlor
