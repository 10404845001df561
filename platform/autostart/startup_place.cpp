/*
 * Turns watch-list text into places, lists and reads the start-up files found there, and searches
 * them for commands naming a program. ParseStartupPlace yields a path, a format and a subfolder
 * pattern; ListStartupFolder uses the path and pattern, and the format decides how the contents
 * are read for commands. FindStartupEntriesNaming runs that whole path over folders and single
 * cron tables. Nothing is cached here, so each call looks at the disk again.
 */
#include "platform/autostart/startup_place.h"

#include "platform/files/folder_names.h"
#include "platform/files/read_link.h"
#include "platform/files/user_data_folder.h"
#include "platform/text/sha256.h"

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace nivlor {

namespace {

// A star counts only as the first character and must stand for at least one: "*.wants" takes
// "a.wants" but not ".wants". An empty pattern matches no subfolder.
bool MatchesSubfolders(const std::string& strName, std::string_view svPattern) {
    if (!svPattern.starts_with('*'))
        return !svPattern.empty() && strName == svPattern;
    const std::string_view svEnd = svPattern.substr(1);
    return strName.size() > svEnd.size() && std::string_view(strName).ends_with(svEnd);
}

bool IsListedFile(const std::string& strPath, bool& bFolder) {
    struct stat st;
    bFolder = false;
    // lstat judges a link by itself, so a link to a folder is listed as a file and not entered,
    // and a dangling link is still listed.
    if (lstat(strPath.c_str(), &st) != 0)
        return false;
    bFolder = S_ISDIR(st.st_mode);
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode);
}

void ListFiles(const std::string& strFolder, const std::string& strPrefix,
               std::vector<StartupFolderFile>& aFiles, std::vector<std::string>* pSubfolders,
               std::string_view svPattern) {
    std::vector<std::string> astrNames;
    ReadFolderNames(strFolder, kMaxStartupFolderFiles, astrNames);
    // Once aFiles is full, the order of the names read decides which are left out, not the order
    // the folder gave them in.
    std::sort(astrNames.begin(), astrNames.end());
    for (const std::string& strName : astrNames) {
        const std::string strPath = strFolder + "/" + strName;
        bool bFolder = false;
        if (IsListedFile(strPath, bFolder)) {
            // The bound covers the folder and its subfolders together, since they all fill the
            // same list.
            if (aFiles.size() < kMaxStartupFolderFiles)
                aFiles.push_back({strPrefix + strName, strPath});
        } else if (bFolder && pSubfolders && MatchesSubfolders(strName, svPattern)) {
            pSubfolders->push_back(strPath);
        }
    }
}

} // namespace

// The text is "path;format;pattern", the last two optional: "/etc/systemd/system;unit;*.wants"
// gives that path, kUnit and "*.wants".
StartupPlace ParseStartupPlace(std::string_view svData) {
    StartupPlace place;
    const std::size_t nFormat = svData.find(';');
    std::string strPath(svData.substr(0, nFormat));
    if (nFormat != std::string_view::npos) {
        const std::string_view svRest = svData.substr(nFormat + 1);
        const std::size_t nPattern = svRest.find(';');
        place.m_format = StartupFileFormatFromName(svRest.substr(0, nPattern));
        if (nPattern != std::string_view::npos)
            place.m_strSubfolders = std::string(svRest.substr(nPattern + 1));
    }
    // Only the tilde is dropped and its slash kept, so with the home "/home/u" the text
    // "~/.config" becomes "/home/u/.config".
    if (strPath.starts_with("~/")) {
        const std::string strHome = HomeFolder();
        // m_strPath is set only at the end, so when the home folder or login name is unknown the
        // place comes back without a path, though its format and pattern are filled in.
        if (strHome.empty())
            return place;
        strPath = strHome + strPath.substr(1);
    }
    if (const std::size_t nUser = strPath.find("%USER%"); nUser != std::string::npos) {
        const std::string strUser = LoginName();
        if (strUser.empty())
            return place;
        strPath.replace(nUser, 6, strUser);
    }
    place.m_strPath = std::move(strPath);
    return place;
}

int ListStartupFolder(const StartupPlace& place, std::vector<StartupFolderFile>& aFiles,
                      std::vector<std::string>& astrSubfolders) {
    aFiles.clear();
    astrSubfolders.clear();
    std::vector<std::string> astrNames;
    // One name is enough to learn whether the folder can be read; ListFiles passes no error on, so
    // it has to be caught here, while both lists are empty.
    const int nError = ReadFolderNames(place.m_strPath, 1, astrNames);
    if (nError != 0)
        return nError;
    ListFiles(place.m_strPath, "", aFiles, &astrSubfolders, place.m_strSubfolders);
    // The null list keeps the search one level deep and leaves astrSubfolders unchanged while it
    // is looped over. For the place "/etc/x", the file "b" in "/etc/x/a.wants" is named
    // "a.wants/b".
    for (const std::string& strSubfolder : astrSubfolders)
        ListFiles(strSubfolder, strSubfolder.substr(place.m_strPath.size() + 1) + "/", aFiles,
                  nullptr, {});
    std::sort(aFiles.begin(), aFiles.end(),
              [](const StartupFolderFile& a, const StartupFolderFile& b) {
                  return a.m_strName < b.m_strName;
              });
    return 0;
}

StartupFile ReadStartupFile(const std::string& strPath) {
    StartupFile file;
    struct stat st;
    if (lstat(strPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        file.m_bLink = true;
        // A link whose target cannot be read is still marked as a link, with an empty target.
        file.m_strLinkTarget = ReadLink(strPath).value_or(std::string());
    }
    file.m_content = ReadWholeFile(strPath, kStartupFileBound, WholeFileKinds::kRegularOnly);
    return file;
}

std::string StartupFileShownValue(StartupFileFormat format, std::string_view svBytes) {
    std::string strShown;
    for (const std::string& strCommand : StartupFileCommands(format, svBytes))
        strShown += (strShown.empty() ? "" : " ; ") + strCommand;
    // Without a command to show, the digest stands in, so a change of the bytes still changes the
    // value. When there are commands, changes outside them do not show.
    return strShown.empty() ? "sha256 " + Sha256Hex(svBytes) : strShown;
}

std::vector<StartupEntryFound> FindStartupEntriesNaming(const std::vector<StartupPlace>& aFolders,
                                                        const std::vector<StartupPlace>& aLineFiles,
                                                        const std::string& strProgram) {
    std::vector<StartupEntryFound> aFound;
    const auto findLines = [&](const std::string& strFile, StartupFileFormat format) {
        const WholeFile file =
            ReadWholeFile(strFile, kStartupFileBound, WholeFileKinds::kRegularOnly);
        if (!file.Succeeded())
            return;
        const bool bWithUser = format == StartupFileFormat::kCronTable;
        // A cron line holds at most one command, so it is added at most once, together with the
        // line itself.
        for (const WatchedLine& line : ReadWatchedLines(file.m_strBytes))
            for (const std::string& strCommand : CronLineCommand(line.m_strText, bWithUser))
                if (CommandNamesFile(strCommand, strProgram))
                    aFound.push_back({strFile, false, line});
    };
    for (const StartupPlace& place : aFolders) {
        // Plain files yield no commands, so listing such a folder could find nothing.
        if (place.m_format == StartupFileFormat::kPlain)
            continue;
        std::vector<StartupFolderFile> aFiles;
        std::vector<std::string> astrSubfolders;
        // A folder that cannot be listed is passed over, and the search goes on with the others.
        if (ListStartupFolder(place, aFiles, astrSubfolders) != 0)
            continue;
        for (const StartupFolderFile& entry : aFiles) {
            // Cron tables are reported line by line, with the flag false; other files are reported
            // whole, with the flag true and an empty line.
            if (place.m_format == StartupFileFormat::kCronTable ||
                place.m_format == StartupFileFormat::kUserCronTable) {
                findLines(entry.m_strPath, place.m_format);
                continue;
            }
            const StartupFile file = ReadStartupFile(entry.m_strPath);
            for (const std::string& strCommand :
                 StartupFileCommands(place.m_format, file.m_content.m_strBytes))
                if (CommandNamesFile(strCommand, strProgram)) {
                    aFound.push_back({entry.m_strPath, true, {}});
                    // One match is enough: a unit naming the program in both ExecStart= and
                    // ExecStop= is reported once.
                    break;
                }
        }
    }
    // These places are files themselves, so they are read without any listing, and those of other
    // formats are skipped.
    for (const StartupPlace& place : aLineFiles)
        if (place.m_format == StartupFileFormat::kCronTable ||
            place.m_format == StartupFileFormat::kUserCronTable)
            findLines(place.m_strPath, place.m_format);
    return aFound;
}

} // namespace nivlor
