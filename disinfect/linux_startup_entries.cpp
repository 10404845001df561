/*
 * Removes the start-up entries that name a given program. The registry monitor's watch list says
 * where to look; an entry that is a whole file is moved into the infected folder, while one that
 * is a line in a file is copied there and then cut out. Lines are gathered by file first, so that
 * each file is rewritten once. A failure does not stop the remaining work but makes the result
 * false.
 */
#include "disinfect/linux_startup_entries.h"

#include "disinfect/signature_file.h"
#include "platform/autostart/startup_place.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_move.h"
#include "platform/win32/registry_key.h"
#include "settings/settings.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <string_view>
#include <vector>

namespace nivlor {

namespace {

// The places of the watch list, by kind; a list that cannot be read gives none.
void ReadStartupPlaces(std::vector<StartupPlace>& aFolders, std::vector<StartupPlace>& aLineFiles) {
    CRegKeyHandle watchList;
    if (watchList.Open(HKEY_CURRENT_USER, kRegistryMonitorKey, KEY_READ) != ERROR_SUCCESS)
        return;
    std::vector<RegValue> aValues;
    ReadValues(watchList.Get(), aValues);
    for (const RegValue& value : aValues) {
        const std::string_view svName = value.m_strName;
        // The kind is all that follows the first semicolon: "a;b" has the kind "b", and a name
        // without one is skipped.
        const std::size_t nKind = svName.find(';');
        if (nKind == std::string_view::npos)
            continue;
        const std::string_view svKind = svName.substr(nKind + 1);
        std::string strData(value.m_abData.begin(), value.m_abData.end());
        // Registry text may end in a zero byte; without one, find gives npos and the data stays
        // whole.
        strData = strData.substr(0, strData.find('\0'));
        if (svKind == kKindStartupFolder)
            aFolders.push_back(ParseStartupPlace(strData));
        else if (svKind == kKindStartupLines)
            aLineFiles.push_back(ParseStartupPlace(strData));
    }
}

// The lines taken out of one file, removed last to first so the places of
// the earlier ones hold; each is checked against the file as read now.
bool TakeOutLines(const std::string& strFile, std::vector<WatchedLine> aLines) {
    const WholeFile file = ReadWholeFile(strFile, kStartupFileBound, WholeFileKinds::kRegularOnly);
    if (!file.Succeeded())
        return false;
    // For lines at 10 and 40, cutting the one at 40 first leaves 10 valid, whereas cutting 10
    // first would shift the other.
    std::sort(aLines.begin(), aLines.end(), [](const WatchedLine& a, const WatchedLine& b) {
        return a.m_nLineStart > b.m_nLineStart;
    });
    std::string strBytes = file.m_strBytes;
    std::string strTaken;
    for (const WatchedLine& line : aLines) {
        // The bound is tested first, as substr throws on a start past the end. A single mismatch
        // gives up the file before anything has been written.
        if (line.m_nNextLine > strBytes.size() ||
            std::string_view(strBytes).substr(line.m_nLineStart, line.m_strText.size()) !=
                line.m_strText)
            return false;
        // Working backwards, each line goes in front of those already taken, which restores the
        // file's order.
        strTaken.insert(0, strBytes.substr(line.m_nLineStart, line.m_nNextLine - line.m_nLineStart));
        strBytes = WithoutWatchedLine(strBytes, line);
    }
    if (!strTaken.empty() && strTaken.back() != '\n')
        strTaken += '\n';
    // The lines are kept first, so that a failure to write the file loses none.
    std::string strKept, strWhy;
    if (!CSignatureFile::MakeInfectedFolder(strKept, strWhy))
        return false;
    strKept += "/" + CSignatureFile::SplitFileName(strFile).m_strFileName;
    // If no name is found or the copy fails, the start-up file has not been touched.
    if (!CSignatureFile::MakeUniqueInfectedName(strKept) ||
        !WriteFileAtomically(strKept, strTaken, ExistingFile::Keep).Succeeded())
        return false;
    return WriteFileAtomically(strFile, strBytes).Succeeded();
}

} // namespace

// Also true when no entry names the program.
bool RemoveLinuxStartupEntries(const std::string& strProgram) {
    std::vector<StartupPlace> aFolders, aLineFiles;
    ReadStartupPlaces(aFolders, aLineFiles);
    bool bRemoved = true;
    std::map<std::string, std::vector<WatchedLine>> mapLines;
    for (StartupEntryFound& entry : FindStartupEntriesNaming(aFolders, aLineFiles, strProgram)) {
        if (!entry.m_bWholeFile) {
            mapLines[entry.m_strFile].push_back(std::move(entry.m_line));
            continue;
        }
        std::string strNewName, strWhy;
        // The move stands left of the &&, so it runs even after an earlier failure; the same holds
        // for TakeOutLines below.
        bRemoved =
            CSignatureFile::MoveIntoInfectedFolder(entry.m_strFile, strNewName, strWhy) && bRemoved;
    }
    for (auto& [strFile, aLines] : mapLines)
        bRemoved = TakeOutLines(strFile, std::move(aLines)) && bRemoved;
    return bRemoved;
}

} // namespace nivlor
