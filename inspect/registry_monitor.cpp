/*
 * Joins the snapshot, the tab's rows and the watcher into one monitor. Initialise reads the
 * locations into the recorded and current states, fills the rows from them and then checks the
 * services start-up key. Deletions from that check and from the tab both go through the watcher,
 * by location and item name; a deletion from the tab then also updates the rows and the recorded
 * state.
 */
#include "inspect/registry_monitor.h"

#include "disinfect/bo2k_check.h"
#include "platform/win32/registry_key.h"
#include "settings/profile.h"
#include "settings/settings.h"

namespace nivlor {

CRegistryMonitor::CRegistryMonitor(IPrompts& prompts, ILogWindow* pLogWindow)
    : m_prompts(prompts), m_snapshot(prompts, pLogWindow), m_watcher(m_snapshot, m_rows, prompts) {}

void CRegistryMonitor::Initialise() {
    g_bEnabledRegmon =
        GetProfileInt(kSectionSettings, kKeyEnabledRegmon, kDefaultEnabledRegmon) != 0;
    // The recorded state is read first, so a change between the two readings shows as a difference
    // in the current one.
    m_snapshot.ReadState(m_snapshot.Recorded());
    m_snapshot.ReadState(m_snapshot.Current());
    m_rows.FillTree(m_snapshot);
    CheckRunServices();
}

void CRegistryMonitor::CheckRunServices() {
    CRegKeyHandle key;
    // A key that is missing or cannot be opened ends the check without a message.
    if (key.Open(HKEY_LOCAL_MACHINE, kRunServicesKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return;
    // All values are read before any is deleted, so that deleting one does
    // not move its neighbour past the enumeration.
    std::vector<RegValue> aValues;
    const LONG nRead = ReadValues(key.Get(), aValues);
    if (nRead != ERROR_SUCCESS) {
        m_prompts.MessageBox(RegistryCallError("RegEnumValue(...)", nRead), "Error",
                             MessageButtons::Ok, MessageIcon::Stop);
        return;
    }
    key.Close();
    for (const RegValue& value : aValues) {
        const Bo2kCheckResult check = CheckBo2kFile(ItemText(value.m_abData), m_prompts);
        // Any other result, a deletion merely scheduled included, takes the value out of the key.
        if (check == Bo2kCheckResult::kNotRemoved)
            continue;
        m_watcher.DeleteEntry(kMachineServicesLocation, value.m_strName);
        if (check == Bo2kCheckResult::kDeletionScheduled)
            m_prompts.MessageBox(kBo2kRebootNotice, "Nivlor", MessageButtons::Ok,
                                 MessageIcon::Information, true);
    }
}

bool CRegistryMonitor::DeleteEntry(const std::string& strLocation, const std::string& strItem,
                                   const std::string& strValue) {
    if (RegistryItemRow{strItem, strValue}.IsPlaceholder())
        return false;
    if (!m_rows.FindValueItem(strItem, strLocation))
        return false;
    if (m_prompts.MessageBox("Delete this value?", "Nivlor", MessageButtons::YesNo,
                             MessageIcon::Question) != MessageResult::Yes)
        return false;
    // Rows and record change only after this succeeds, so a failed deletion leaves both as they
    // were.
    if (!m_watcher.DeleteEntry(strLocation, strItem))
        return false;
    m_rows.RemoveItem(strLocation, strItem);
    for (int j = 0; j < g_nLocations; ++j)
        if (m_snapshot.Recorded()[j].m_strName == strLocation) {
            SnapshotEntry& recorded = m_snapshot.Recorded()[j];
            // Find gives -1 for an item the record never held, and Remove ignores that.
            recorded.Remove(recorded.Find(strItem));
            break;
        }
    return true;
}

} // namespace nivlor
