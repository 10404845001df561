/*
 * Fills a tree with the running processes and ends the one the user picks. A refresh takes a
 * snapshot of process ids, works out names and paths for those it can read, then inserts one top
 * row per process with its details as child rows. Beside the tree it keeps m_aRows, where each
 * entry ties a tree row to the process id and the identity read at that refresh. Ending a process
 * starts from that list, so the tree and m_aRows have to change together.
 */
#include "inspect/main_process.h"

#include "platform/proc/process_handle.h"
#include "platform/win32/system_dirs.h"
#include "settings/settings.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <optional>
#include <sstream>
#include <unordered_map>

namespace nivlor {

namespace {

constexpr int kProcessImage = 0;
constexpr int kNoImage = -1;
constexpr std::uint64_t kHundredNanosecondsPerMillisecond = 10000;

// Four characters once unescaped, which is the count SplitProcessFileName cuts off with substr(4);
// the two must change together.
constexpr const char* kNtPrefix = "\\??\\";
constexpr const char* kSystemRoot = "\\SystemRoot";

// Each format takes the number as its one argument, so a class outside the four cases still shows
// its value: 16384 gives "Unknown (16384)".
std::string PriorityClassText(DWORD dwClass) {
    const char* pszFormat = "Unknown (%d)";
    switch (dwClass) {
    case NORMAL_PRIORITY_CLASS:
        pszFormat = "NORMAL_PRIORITY_CLASS (%d)";
        break;
    case IDLE_PRIORITY_CLASS:
        pszFormat = "IDLE_PRIORITY_CLASS (%d)";
        break;
    case HIGH_PRIORITY_CLASS:
        pszFormat = "HIGH_PRIORITY_CLASS (%d)";
        break;
    case REALTIME_PRIORITY_CLASS:
        pszFormat = "REALTIME_PRIORITY_CLASS (%d)";
        break;
    }
    char szText[64];
    std::snprintf(szText, sizeof szText, pszFormat, static_cast<int>(dwClass));
    return szText;
}

// The user's locale (LANG, LC_TIME), or the classic one when that is not
// installed. Made once a refresh: making one reads the locale's files.
std::locale UserLocale() {
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

// Date and time in the locale's form, local time.
std::string DateTimeText(std::time_t time, const std::locale& locale) {
    std::tm local{};
    localtime_r(&time, &local);
    std::ostringstream text;
    text.imbue(locale);
    text << std::put_time(&local, "%x %X");
    return text.str();
}

// The division drops the remainder: 156250 units give "15 ms", and a time below 10000 units gives
// "0 ms".
std::string MillisecondsText(std::uint64_t nHundredNanoseconds) {
    char szText[32];
    std::snprintf(szText, sizeof szText, "%" PRIu64 " ms",
                  nHundredNanoseconds / kHundredNanosecondsPerMillisecond);
    return szText;
}

} // namespace

void SplitProcessFileName(const std::string& strFileName, std::string& strFullPath,
                          std::string& strRowText) {
    strFullPath = strFileName.rfind(kNtPrefix, 0) == 0 ? strFileName.substr(4) : strFileName;
    const std::size_t nLast = strFullPath.find_last_of("\\/");
    strRowText = nLast == std::string::npos ? strFullPath : strFullPath.substr(nLast + 1);
}

// With "C:\Windows", "\SystemRoot\System32\smss.exe" becomes "C:\Windows\System32\smss.exe". The
// rest of the path brings its own backslash, so the directory is expected without one at its end.
// An empty directory leaves the path as it is.
std::string WithSystemRoot(const std::string& strPath, const std::string& strWindowsDirectory) {
    if (strPath.rfind(kSystemRoot, 0) != 0 || strWindowsDirectory.empty())
        return strPath;
    return strWindowsDirectory + strPath.substr(std::char_traits<char>::length(kSystemRoot));
}

CMainProcess::CMainProcess(IProcessTree& tree, IPrompts& prompts)
    : m_tree(tree), m_prompts(prompts) {}

ProcessTreeRow CMainProcess::InsertRow(const std::string& strText, ProcessTreeRow parent,
                                       int nImage) {
    return m_tree.InsertItem(strText, parent, nImage);
}

void CMainProcess::Refresh() {
    m_tree.SetWaitCursor(true);
    std::vector<DWORD> adwIds;
    // Taken before anything is cleared, so that a failed snapshot leaves the old rows on show and
    // still usable by TerminateItem.
    if (!m_processList.TakeSnapshot(adwIds)) {
        m_tree.SetWaitCursor(false);
        return;
    }
    m_tree.SetRedraw(false);
    m_tree.DeleteAllItems();
    // The entries hold handles of the tree rows just deleted, so they go with them.
    m_aRows.clear();

    const std::string strWindowsDirectory = GetWindowsDirectory();
    const std::locale locale = UserLocale();
    // The program files first, so that the package database is asked about
    // all of them at once, and each file's version information read once.
    struct ListedProcess {
        DWORD m_dwId = 0;
        std::string m_strFileName;
        std::string m_strRowText;
        std::string m_strFullPath;
    };
    std::vector<ListedProcess> aListed;
    std::vector<std::string> astrFullPaths;
    for (DWORD dwId : adwIds) {
        std::string strFileName;
        // A process that cannot be opened to inspection or has no file name gets neither a tree
        // row nor an entry in m_aRows.
        if (!m_processList.IsAccessible(dwId) || !m_processList.GetFileName(dwId, strFileName))
            continue;
        ListedProcess listed{dwId, std::move(strFileName), {}, {}};
        SplitProcessFileName(listed.m_strFileName, listed.m_strFullPath, listed.m_strRowText);
        listed.m_strFullPath = WithSystemRoot(listed.m_strFullPath, strWindowsDirectory);
        astrFullPaths.push_back(listed.m_strFullPath);
        aListed.push_back(std::move(listed));
    }
    // std::unique drops only neighbouring duplicates, hence the sort; ten processes of one program
    // leave a single path.
    std::sort(astrFullPaths.begin(), astrFullPaths.end());
    astrFullPaths.erase(std::unique(astrFullPaths.begin(), astrFullPaths.end()),
                        astrFullPaths.end());
    m_versionInfo.FindPackagesOf(astrFullPaths);
    // Columns 1 to 4 of each program file, empty when it has no version
    // information, and the Windows version each program file expects.
    std::unordered_map<std::string, std::optional<std::array<std::string, 4>>> mapVersionColumns;
    std::unordered_map<std::string, DWORD> mapExpectedVersions;

    for (ListedProcess& listed : aListed) {
        ProcessRow row;
        row.m_dwId = listed.m_dwId;
        // One reading of the stat line for the identity, the priority class
        // and the times.
        ProcStat stat;
        // The process may have ended since the snapshot. It is then still listed, but with a
        // default identity and without the priority class and times.
        const bool bStatRead = ReadProcessStat(static_cast<pid_t>(listed.m_dwId), stat);
        if (bStatRead)
            row.m_identity = ProcessEntryOf(static_cast<pid_t>(listed.m_dwId), stat);
        row.m_astrColumns[0] = listed.m_strRowText;
        row.m_row = InsertRow(row.m_astrColumns[0], kNoTreeRow, kProcessImage);

        auto itExpected = mapExpectedVersions.find(listed.m_strFileName);
        if (itExpected == mapExpectedVersions.end())
            itExpected = mapExpectedVersions
                             .emplace(listed.m_strFileName,
                                      CProcessList::ExpectedVersionOf(listed.m_strFileName))
                             .first;
        AddDetailRows(row, listed.m_strFullPath, bStatRead ? &stat : nullptr, itExpected->second,
                      locale);

        auto itVersion = mapVersionColumns.find(listed.m_strFullPath);
        if (itVersion == mapVersionColumns.end()) {
            // Stored even when it stays empty, so that further processes of a file without version
            // information do not read it again.
            std::optional<std::array<std::string, 4>> astrVersion;
            if (m_versionInfo.ReadInfo(listed.m_strFullPath))
                astrVersion = {m_versionInfo.GetFileDescription(),
                               m_versionInfo.GetProductVersion(), m_versionInfo.GetCompanyName(),
                               m_versionInfo.GetProductName()};
            itVersion =
                mapVersionColumns.emplace(listed.m_strFullPath, std::move(astrVersion)).first;
        }
        if (itVersion->second) {
            // Column 0 holds the file name, so column n takes element n - 1: column 3 shows
            // element 2, the company name.
            for (int nColumn = 1; nColumn < 5; ++nColumn) {
                row.m_astrColumns[nColumn] = (*itVersion->second)[nColumn - 1];
                m_tree.SetItemText(row.m_row, nColumn, row.m_astrColumns[nColumn]);
            }
        }
        m_aRows.push_back(std::move(row));
    }

    if (!m_aRows.empty())
        m_tree.SelectItem(m_aRows.front().m_row);
    m_tree.SetRedraw(true);
    m_tree.SetWaitCursor(false);
}

// The parent row must be in the tree already, since row.m_row is the handle the detail hangs from.
// The pair is also kept in m_aDetails, in the order shown.
void CMainProcess::AddDetailRow(ProcessRow& row, const std::string& strTitle,
                                const std::string& strValue) {
    const ProcessTreeRow detail = InsertRow(strTitle, row.m_row, kNoImage);
    m_tree.SetItemText(detail, 1, strValue);
    row.m_aDetails.emplace_back(strTitle, strValue);
}

void CMainProcess::AddDetailRows(ProcessRow& row, const std::string& strFullPath,
                                 const ProcStat* pStat, DWORD dwExpectedVersion,
                                 const std::locale& locale) {
    AddDetailRow(row, "Process ID", std::to_string(row.m_dwId));
    AddDetailRow(row, "Full Path", strFullPath);

    if (pStat)
        AddDetailRow(row, "Priority Class",
                     PriorityClassText(CProcessList::PriorityClassOf(*pStat)));

    // The high word is the major number and the low word the minor: 0x0004000A shows as "4.10".
    // Zero means no version and adds no row.
    if (dwExpectedVersion != 0)
        AddDetailRow(row, "Version",
                     std::to_string(dwExpectedVersion >> 16) + "." +
                         std::to_string(dwExpectedVersion & 0xFFFF));

    ProcessTimes times;
    // The times come last, so leaving here costs no other detail.
    if (!pStat || !m_processList.TimesOf(*pStat, times))
        return;
    AddDetailRow(row, "Creation Time", DateTimeText(times.m_creationTime, locale));
    if (times.m_nKernelTime != 0)
        AddDetailRow(row, "Kernel Time", MillisecondsText(times.m_nKernelTime));
    if (times.m_nUserTime != 0)
        AddDetailRow(row, "User Time", MillisecondsText(times.m_nUserTime));
}

void CMainProcess::TerminateItem(ProcessTreeRow row) {
    // Only top rows are in m_aRows, so a detail row finds nothing and the request ends without a
    // prompt.
    auto itRow = std::find_if(m_aRows.begin(), m_aRows.end(),
                              [row](const ProcessRow& process) { return process.m_row == row; });
    if (row == kNoTreeRow || itRow == m_aRows.end())
        return;
    if (m_prompts.MessageBox("Are you sure you want to terminate this process?\nThis could result "
                             "a data loss and make your system unstable. ",
                             kAppName, MessageButtons::YesNo,
                             MessageIcon::Question) != MessageResult::Yes)
        return;
    if (!KillProcess(itRow->m_dwId, itRow->m_identity)) {
        // KillProcess has already named the failing call and its error number, so the user sees
        // two messages in turn.
        m_prompts.MessageBox("Unable to ternminate this process.", kAppName, MessageButtons::Ok,
                             MessageIcon::Stop);
        // The row stays: the process may still run.
        return;
    }
    // The tree row goes first because its handle is read from the entry that the erase destroys.
    m_tree.DeleteItem(itRow->m_row);
    m_aRows.erase(itRow);
}

// The identity from the last refresh goes to Open with the id, because the system can give an
// ended process's number to a new one. Either failing call reports its own error here and returns
// false, which keeps the row.
bool CMainProcess::KillProcess(DWORD dwId, const ProcessEntry& identity) {
    char szText[64];
    CProcessHandle process;
    DWORD dwError = 0;
    if (!process.Open(dwId, identity, dwError)) {
        std::snprintf(szText, sizeof szText, "OpenProcess() failed, Error #%lu",
                      static_cast<unsigned long>(dwError));
        m_prompts.MessageBox(szText, kAppName, MessageButtons::Ok, MessageIcon::None);
        return false;
    }
    if (!process.Terminate(dwError)) {
        std::snprintf(szText, sizeof szText, "TerminateProcess() failed, Error #%lu",
                      static_cast<unsigned long>(dwError));
        m_prompts.MessageBox(szText, kAppName, MessageButtons::Ok, MessageIcon::None);
        return false;
    }
    return true;
}

} // namespace nivlor
