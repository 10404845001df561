#include "inspect/registry_watcher.h"

#include "disinfect/bo2k_check.h"
#include "inspect/ini_section.h"
#include "platform/files/atomic_file.h"
#include "platform/files/whole_file.h"
#include "platform/text/shown_text.h"
#include "platform/win32/registry_key.h"

#include <cerrno>
#include <cstring>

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

void CRegistryWatcher::CompareStates() {
    for (int j = 0; j < g_nLocations; ++j) {
        const SnapshotEntry& current = m_snapshot.Current()[j];
        for (int nSlot = 0; nSlot < current.m_nCount; ++nSlot)
            CompareItem(j, nSlot);
    }
}

void CRegistryWatcher::CompareItem(int nLocation, int nSlot) {
    const SnapshotEntry& current = m_snapshot.Current()[nLocation];
    SnapshotEntry& recorded = m_snapshot.Recorded()[nLocation];
    const std::string& strItem = current.m_strItemName[nSlot];
    const int nRecordedSlot = recorded.Find(strItem);
    if (nRecordedSlot >= 0) {
        if (current.SameData(nSlot, recorded, nRecordedSlot))
            return;
        if (Ask(ChangedQuestion(current, nSlot, recorded, nRecordedSlot)) == MessageResult::Yes) {
            recorded.CopyItem(nRecordedSlot, current, nSlot);
            m_tree.ShowChangedItem(current.m_strName, strItem, current.m_strItemValue[nSlot]);
        } else {
            RestoreValue(current.m_strName, strItem, recorded.m_adwItemType[nRecordedSlot],
                         recorded.m_abItemData[nRecordedSlot]);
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
    else
        DeleteEntry(current.m_strName, strItem);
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

} // namespace nivlor
