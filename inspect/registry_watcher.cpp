#include "inspect/registry_watcher.h"

#include "disinfect/bo2k_check.h"
#include "disinfect/linux_startup_entries.h"
#include "disinfect/signature_file.h"
#include "inspect/ini_section.h"
#include "platform/files/atomic_file.h"
#include "platform/files/whole_file.h"
#include "platform/text/shown_text.h"
#include "platform/win32/registry_key.h"
#include "settings/settings.h"
#include "settings/startup_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace nivlor {

std::atomic<bool> g_bEnabledRegmon{true};
std::atomic<bool> g_bRegmonIdle{true};

namespace {

constexpr const char* kInvalidKeyName = "Invalide registry key name";

// The names and values of a question are outside text: each is shown
// escaped and cut short, while the snapshot keeps it whole for the undo.
std::string ChangedQuestion(const SnapshotEntry& current, int nSlot, const SnapshotEntry& recorded,
                            int nRecordedSlot) {
    return "Record in registry is changed:\n\nNew record...\nKey:              " +
           ShownText(current.m_strName) +
           "\nValue name: " + ShownText(current.m_strItemName[nSlot]) +
           "\nValue data:   " + ShownText(current.m_strItemValue[nSlot]) +
           "\n\nOld record...\nKey:              " + ShownText(recorded.m_strName) +
           "\nValue name: " + ShownText(recorded.m_strItemName[nRecordedSlot]) +
           "\nValue data:   " + ShownText(recorded.m_strItemValue[nRecordedSlot]) +
           "\n\nDo you allow this changes?";
}

std::string NewQuestion(const SnapshotEntry& current, int nSlot) {
    return "New record in registry found:\n\nKey:              " + ShownText(current.m_strName) +
           "\nValue name: " + ShownText(current.m_strItemName[nSlot]) +
           "\nValue data:   " + ShownText(current.m_strItemValue[nSlot]) +
           "\n\nDo you allow this changes?";
}

// The line that follows "Error reading FILE" when the file was opened, or
// was there, but is not edited: writing back what was read would lose the
// rest of it.
std::string WhyNotEdited(const WholeFile& file) {
    if (file.m_nOtherType != 0)
        return std::string("\nIt is ") + FileTypeText(file.m_nOtherType) +
               ", not a regular file, and is left as it is.";
    if (file.m_nErrno == EFBIG)
        return "\nIt is longer than " + std::to_string(kConfigurationFileBound) +
               " bytes and is left as it is.";
    if (file.m_bOpened)
        return std::string("\nReading it failed (") + std::strerror(file.m_nErrno) +
               "), so it is left as it is.";
    return "";
}

} // namespace

void CRegistryWatcher::ShowError(const std::string& strText) {
    m_prompts.MessageBox(strText, "Error", MessageButtons::Ok, MessageIcon::Stop);
}

MessageResult CRegistryWatcher::Ask(const std::string& strText) {
    return m_prompts.MessageBox(strText, "Nivlor", MessageButtons::YesNo, MessageIcon::Information,
                                true);
}

void CRegistryWatcher::Tick() {
    if (!g_bEnabledRegmon)
        return;
    bool bIdle = true;
    if (!g_bRegmonIdle.compare_exchange_strong(bIdle, false))
        return;
    m_snapshot.RefreshCurrent();
    CompareStates();
    g_bRegmonIdle = true;
}

// A location whose source was not read again since the last comparison
// holds what was compared then: it is passed over, unless an undo failed
// there, whose question comes again.
void CRegistryWatcher::CompareStates() {
    const std::bitset<kMaxWatchLocations> compared = m_snapshot.TakeReadLocations() | m_unsettled;
    for (int j = 0; j < g_nLocations; ++j) {
        if (!compared[j])
            continue;
        const SnapshotEntry& current = m_snapshot.Current()[j];
        m_tree.ShowLocationNote(m_snapshot.Location(j).m_strName, current.m_strAbsence);
        m_bItemUnsettled = false;
        for (int nSlot = 0; nSlot < current.m_nCount; ++nSlot)
            CompareItem(j, nSlot);
        m_unsettled[j] = m_bItemUnsettled;
    }
}

void CRegistryWatcher::CompareItem(int nLocation, int nSlot) {
    const SnapshotEntry& current = m_snapshot.Current()[nLocation];
    SnapshotEntry& recorded = m_snapshot.Recorded()[nLocation];
    const std::string& strItem = current.m_strItemName[nSlot];
    const int nRecordedSlot = recorded.Find(strItem);
    if (nRecordedSlot >= 0 && current.SameData(nSlot, recorded, nRecordedSlot))
        return;
    if (IsOwnStartupEntry(nLocation, nSlot)) {
        RecordItem(nLocation, nSlot);
        return;
    }
    m_bUndoNeedsRoot = false;
    if (nRecordedSlot >= 0) {
        if (Ask(ChangedQuestion(current, nSlot, recorded, nRecordedSlot)) == MessageResult::Yes)
            RecordItem(nLocation, nSlot);
        else if (!RestoreValue(current.m_strName, strItem, recorded.m_adwItemType[nRecordedSlot],
                               recorded.m_abItemData[nRecordedSlot])) {
            if (m_bUndoNeedsRoot)
                RecordItem(nLocation, nSlot);
            else
                m_bItemUnsettled = true;
        }
        return;
    }

    const Bo2kCheckResult check = CheckBo2kFile(current.m_strItemValue[nSlot], m_prompts);
    if (check == Bo2kCheckResult::kDeletionScheduled)
        m_prompts.MessageBox(kBo2kRebootNotice, "Nivlor", MessageButtons::Ok,
                             MessageIcon::Information, true);
    if (check == Bo2kCheckResult::kNotRemoved &&
        Ask(NewQuestion(current, nSlot)) == MessageResult::Yes)
        AcceptNewItem(nLocation, nSlot);
    else if (!UndoNewItem(nLocation, nSlot)) {
        if (m_bUndoNeedsRoot)
            AcceptNewItem(nLocation, nSlot);
        else
            m_bItemUnsettled = true;
    }
}

// A line written on after the end of a file's last line, which had no line
// end, is that line grown: No cuts it back to the recorded line rather than
// taking out both.
bool CRegistryWatcher::UndoNewItem(int nLocation, int nSlot) {
    const SnapshotEntry& current = m_snapshot.Current()[nLocation];
    const std::string& strItem = current.m_strItemName[nSlot];
    const WatchLocation& location = m_snapshot.Location(nLocation);
    if (location.m_strKind == kKindWholeFileLines) {
        const SnapshotEntry& recorded = m_snapshot.Recorded()[nLocation];
        const std::string& strText = current.m_strItemValue[nSlot];
        for (int nRecorded = recorded.m_nCount - 1; nRecorded >= 0; --nRecorded) {
            const std::string& strOld = recorded.m_strItemValue[nRecorded];
            if (!strOld.empty() && strText.size() > strOld.size() && strText.starts_with(strOld) &&
                current.Find(recorded.m_strItemName[nRecorded]) < 0)
                return DeleteWholeFileLine(location, strItem, &strOld, nullptr, 0);
        }
        // Of lines alike, the file keeps as many as were recorded: when the
        // named one went with an earlier No, the last of them goes.
        int nRecordedAlike = 0;
        for (int nRecorded = 0; nRecorded < recorded.m_nCount; ++nRecorded)
            nRecordedAlike += recorded.m_strItemValue[nRecorded] == strText;
        return DeleteWholeFileLine(location, strItem, nullptr, &strText, nRecordedAlike);
    }
    return DeleteEntry(current.m_strName, strItem);
}

void CRegistryWatcher::RecordItem(int nLocation, int nSlot) {
    const SnapshotEntry& current = m_snapshot.Current()[nLocation];
    SnapshotEntry& recorded = m_snapshot.Recorded()[nLocation];
    const int nRecordedSlot = recorded.Find(current.m_strItemName[nSlot]);
    if (nRecordedSlot < 0) {
        AcceptNewItem(nLocation, nSlot);
        return;
    }
    recorded.CopyItem(nRecordedSlot, current, nSlot);
    m_tree.ShowChangedItem(current.m_strName, current.m_strItemName[nSlot],
                           current.m_strItemValue[nSlot]);
}

// The Run value names the program in the work folder, with its zero byte;
// the autostart file holds what SetStartupEntry writes, byte for byte. Any
// other data at either place, or the same data anywhere else, is asked about.
bool CRegistryWatcher::IsOwnStartupEntry(int nLocation, int nSlot) const {
    const WatchLocation& location = m_snapshot.Location(nLocation);
    const SnapshotEntry& current = m_snapshot.Current()[nLocation];
    const std::string& strItem = current.m_strItemName[nSlot];
    const std::vector<BYTE>& abData = current.m_abItemData[nSlot];
    const std::string strProgram = GetStartupProgramPath();
    if (strProgram.empty())
        return false;
    if (location.m_strKind == kKindRegistryValues) {
        if (location.m_hRoot != HKEY_LOCAL_MACHINE || !EqualsNoCase(location.m_strPath, kRunKey) ||
            strItem != kAppName || current.m_adwItemType[nSlot] != REG_SZ)
            return false;
        std::vector<BYTE> abOwn(strProgram.begin(), strProgram.end());
        abOwn.push_back(0);
        return abData == abOwn;
    }
    if (location.m_strKind != kKindFolderFiles ||
        current.m_adwItemType[nSlot] != kItemTypeFileBytes)
        return false;
    const std::string strAutostart = GetAutostartFilePath();
    if (strAutostart.empty() ||
        std::filesystem::path(location.m_strFile + "/" + strItem).lexically_normal() !=
            std::filesystem::path(strAutostart).lexically_normal())
        return false;
    const std::string strOwn = MakeAutostartFileText(strProgram);
    return std::string(abData.begin(), abData.end()) == strOwn;
}

// A full record makes room by letting go of items the current read no longer
// holds: the current read holds at most 50 names and this new one is not
// recorded, so at least one recorded name is missing from it.
void CRegistryWatcher::AcceptNewItem(int nLocation, int nSlot) {
    const SnapshotEntry& current = m_snapshot.Current()[nLocation];
    SnapshotEntry& recorded = m_snapshot.Recorded()[nLocation];
    for (int nRecorded = recorded.m_nCount - 1;
         recorded.m_nCount >= kMaxSnapshotItems && nRecorded >= 0; --nRecorded)
        if (current.Find(recorded.m_strItemName[nRecorded]) < 0) {
            m_tree.RemoveItem(current.m_strName, recorded.m_strItemName[nRecorded]);
            recorded.Remove(nRecorded);
        }
    m_tree.ShowNewItem(current.m_strName, current.m_strItemName[nSlot],
                       current.m_strItemValue[nSlot]);
    recorded.Append(current.m_strItemName[nSlot], current.m_adwItemType[nSlot],
                    current.m_abItemData[nSlot]);
}

bool CRegistryWatcher::RestoreValue(const std::string& strLocation, const std::string& strItem,
                                    DWORD dwType, const std::vector<BYTE>& abData) {
    const WatchLocation location = m_snapshot.FindLocation(strLocation);
    if (location.m_strPath.empty()) {
        ShowError(kInvalidKeyName);
        return false;
    }
    if (location.m_strKind == kKindFileLines)
        return EditFileLine(location, strItem, &abData);
    if (location.m_strKind == kKindFolderFiles)
        return UndoFolderFile(location, strItem, dwType, &abData);
    // A line is known by its text: it is new or gone, never changed.
    if (location.m_strKind == kKindWholeFileLines)
        return true;
    const bool bSubKeys = location.m_strKind == kKindRegistrySubKeys;
    const std::string strKey = bSubKeys ? location.m_strPath + "\\" + strItem : location.m_strPath;
    const std::string& strValueName = bSubKeys ? location.m_strParam : strItem;
    CRegKeyHandle key;
    const LONG nOpen = location.m_hRoot ? key.Open(location.m_hRoot, strKey, KEY_ALL_ACCESS)
                                        : ERROR_INVALID_PARAMETER;
    if (nOpen != ERROR_SUCCESS) {
        ShowError(RegistryCallError("RegOpenKeyEx(...)", nOpen));
        return false;
    }
    const LONG nSet = RegSetValueEx(key.Get(), strValueName.c_str(), dwType, abData.data(),
                                    static_cast<DWORD>(abData.size()));
    if (nSet != ERROR_SUCCESS) {
        ShowError(RegistryCallError("RegSetValueEx(...)", nSet));
        return false;
    }
    return true;
}

bool CRegistryWatcher::DeleteEntry(const std::string& strLocation, const std::string& strItem) {
    const WatchLocation location = m_snapshot.FindLocation(strLocation);
    if (location.m_strPath.empty()) {
        ShowError(kInvalidKeyName);
        return false;
    }
    if (location.m_strKind == kKindFileLines)
        return EditFileLine(location, strItem, nullptr);
    if (location.m_strKind == kKindFolderFiles)
        return UndoFolderFile(location, strItem, REG_NONE, nullptr);
    if (location.m_strKind == kKindWholeFileLines)
        return DeleteWholeFileLine(location, strItem, nullptr, nullptr, 0);
    CRegKeyHandle key;
    const LONG nOpen = location.m_hRoot
                           ? key.Open(location.m_hRoot, location.m_strPath, KEY_ALL_ACCESS)
                           : ERROR_INVALID_PARAMETER;
    if (nOpen != ERROR_SUCCESS) {
        ShowError(RegistryCallError("RegOpenKeyEx(...)", nOpen));
        return false;
    }
    if (location.m_strKind == kKindRegistrySubKeys) {
        const LONG nDelete = RegDeleteKey(key.Get(), strItem.c_str());
        if (nDelete != ERROR_SUCCESS) {
            ShowError(RegistryCallError("RegDeleteKey", nDelete));
            return false;
        }
        return true;
    }
    const LONG nDelete = RegDeleteValue(key.Get(), strItem.c_str());
    if (nDelete != ERROR_SUCCESS) {
        ShowError(RegistryCallError("RegDeleteValue", nDelete));
        return false;
    }
    return true;
}

// Takes the item's line out of the file, or with pRestoredValue puts that
// value back into it. The file is read again here, since it may have changed
// since the tick read it; a line that is gone already needs no undoing. A
// file that is not read whole (it cannot be opened, is not a regular file,
// is longer than the bound or fails while read) is an error and is never
// written: what was read of it is not all of it.
bool CRegistryWatcher::EditFileLine(const WatchLocation& location, const std::string& strItem,
                                    const std::vector<BYTE>* pRestoredValue) {
    const WholeFile file =
        ReadWholeFile(location.m_strFile, kConfigurationFileBound, WholeFileKinds::kRegularOnly);
    if (!file.Succeeded()) {
        ShowError("Error reading " + location.m_strFile + WhyNotEdited(file));
        return false;
    }
    const std::string& strFile = file.m_strBytes;
    const auto line = FindIniSectionLine(strFile, location.m_strPath,
                                         SplitLineKeys(location.m_strParam), strItem);
    if (!line)
        return true;
    const std::string strEdited = pRestoredValue
                                      ? WithValue(strFile, *line, ItemText(*pRestoredValue))
                                      : WithoutLine(strFile, *line);
    const FileWriteResult result = WriteFileAtomically(location.m_strFile, strEdited);
    if (!result.Succeeded()) {
        ShowError(result.m_strError);
        return false;
    }
    return true;
}

bool CRegistryWatcher::MayUndo(const std::string& strFolder, const std::string& strFile) {
    const bool bFolder = access(strFolder.c_str(), W_OK) == 0 || errno == ENOENT;
    const bool bFile = strFile.empty() || access(strFile.c_str(), W_OK) == 0 || errno == ENOENT;
    if (bFolder && bFile)
        return true;
    const int nErrno = errno;
    if (nErrno != EACCES && nErrno != EPERM && nErrno != EROFS)
        return true; // the undo itself says what failed
    m_bUndoNeedsRoot = true;
    const std::string strWhere = ShownText(strFile.empty() ? strFolder : strFile);
    const std::string strWhy =
        nErrno == EROFS ? strWhere + " is on a read-only file system"
                        : "changing " + strWhere + " needs root (" + std::strerror(nErrno) + ")";
    m_prompts.MessageBox("Nivlor cannot undo this change: " + strWhy +
                             ".\nThe change stays and is recorded as seen, so it is not asked "
                             "about again; run Nivlor as root to undo changes there.",
                         "Nivlor", MessageButtons::Ok, MessageIcon::Exclamation);
    return false;
}

// The file named by the item is looked at afresh: a file gone already needs
// no undoing.
bool CRegistryWatcher::UndoFolderFile(const WatchLocation& location, const std::string& strItem,
                                      DWORD dwType, const std::vector<BYTE>* pRestoredData) {
    const std::string strPath = location.m_strFile + "/" + strItem;
    const std::string strFolder = std::filesystem::path(strPath).parent_path().string();
    struct stat st;
    const bool bThere = lstat(strPath.c_str(), &st) == 0;
    if (!pRestoredData) {
        if (!bThere)
            return true;
        if (!MayUndo(strFolder, ""))
            return false;
        std::string strNewName, strWhy;
        if (!CSignatureFile::MoveIntoInfectedFolder(strPath, strNewName, strWhy)) {
            ShowError("Cannot move " + ShownText(strPath) + " to the Infected folder: " + strWhy);
            return false;
        }
        return true;
    }
    if (dwType != kItemTypeFileBytes && dwType != kItemTypeLink) {
        ShowError("Cannot put back " + ShownText(strPath) +
                  ": its recorded bytes were not read whole, so it is left as it is.");
        return false;
    }
    if (!MayUndo(strFolder, bThere && !S_ISLNK(st.st_mode) ? strPath : ""))
        return false;
    const std::string strData(pRestoredData->begin(), pRestoredData->end());
    if (dwType == kItemTypeLink || (bThere && S_ISLNK(st.st_mode))) {
        // The link itself is replaced, never the file it points at.
        const std::string strTemporary = strPath + ".nivlor-undo";
        unlink(strTemporary.c_str());
        const bool bMade = dwType == kItemTypeLink
                               ? symlink(strData.c_str(), strTemporary.c_str()) == 0
                               : WriteFileAtomically(strTemporary, strData).Succeeded();
        if (!bMade || rename(strTemporary.c_str(), strPath.c_str()) != 0) {
            const int nErrno = errno;
            unlink(strTemporary.c_str());
            ShowError("Cannot put back " + ShownText(strPath) + ": " + std::strerror(nErrno));
            return false;
        }
        return true;
    }
    const FileWriteResult result = WriteFileAtomically(strPath, strData);
    if (!result.Succeeded()) {
        ShowError(result.m_strError);
        return false;
    }
    return true;
}

// The file is read again: the line may have moved since the tick read it.
// Every other byte stays as it is.
bool CRegistryWatcher::DeleteWholeFileLine(const WatchLocation& location,
                                           const std::string& strItem, const std::string* pCutTo,
                                           const std::string* pAlike, int nRecordedAlike) {
    const WholeFile file =
        ReadWholeFile(location.m_strFile, kConfigurationFileBound, WholeFileKinds::kRegularOnly);
    if (!file.m_bOpened && file.m_nOtherType == 0 && file.m_nErrno == ENOENT)
        return true;
    if (!file.Succeeded()) {
        ShowError("Error reading " + location.m_strFile + WhyNotEdited(file));
        return false;
    }
    auto line = FindWatchedLine(file.m_strBytes, strItem);
    if (!line && pAlike) {
        std::vector<WatchedLine> aAlike;
        for (WatchedLine& other : ReadWatchedLines(file.m_strBytes))
            if (other.m_strText == *pAlike)
                aAlike.push_back(std::move(other));
        if (static_cast<int>(aAlike.size()) > nRecordedAlike)
            line = std::move(aAlike.back());
    }
    if (!line)
        return true;
    if (!MayUndo(std::filesystem::path(location.m_strFile).parent_path().string(),
                 location.m_strFile))
        return false;
    std::string strEdited;
    if (pCutTo) {
        strEdited = file.m_strBytes;
        strEdited.replace(line->m_nLineStart, line->m_strText.size(), *pCutTo);
    } else {
        strEdited = WithoutWatchedLine(file.m_strBytes, *line);
    }
    const FileWriteResult result = WriteFileAtomically(location.m_strFile, strEdited);
    if (!result.Succeeded()) {
        ShowError(result.m_strError);
        return false;
    }
    return true;
}

} // namespace nivlor
