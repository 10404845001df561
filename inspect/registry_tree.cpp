/*
 * Builds the rows from the recorded snapshot, then changes them one item at a time as the watcher
 * accepts changes. Rows hold copies of the names and values and are found again by linear search
 * on the name, not by slot number. Filling, adding and removing leave a location with at least one
 * row, the placeholder standing in when no item is left.
 */
#include "inspect/registry_tree.h"

#include "inspect/registry_snapshot.h"

namespace nivlor {

void CRegistryRows::FillTree(const CRegistrySnapshot& snapshot) {
    m_aRows.clear();
    for (int j = 0; j < g_nLocations; ++j) {
        const SnapshotEntry& entry = snapshot.Recorded()[j];
        const WatchLocation& location = snapshot.Location(j);
        // The note starts from the recorded entry; ShowLocationNote later replaces it with the
        // current reading's.
        RegistryLocationRow row{location.m_strName, location.m_strKind == kKindFileLines,
                                location.m_strKind, entry.m_strAbsence, {}};
        // Slots from m_nCount on may hold leftovers of an earlier, longer reading, so the vectors'
        // size is no bound here.
        for (int nSlot = 0; nSlot < entry.m_nCount; ++nSlot)
            row.m_aItems.push_back({entry.m_strItemName[nSlot], entry.m_strItemValue[nSlot]});
        if (row.m_aItems.empty())
            row.m_aItems.push_back({kEmptyPlaceholder, ""});
        m_aRows.push_back(std::move(row));
    }
}

// The pointer leads into m_aRows, so it must not be kept across FillTree, which clears the rows.
RegistryLocationRow* CRegistryRows::FindKeyItem(const std::string& strLocation) {
    for (RegistryLocationRow& row : m_aRows)
        if (row.m_strName == strLocation)
            return &row;
    return nullptr;
}

RegistryItemRow* CRegistryRows::FindValueItem(const std::string& strItem,
                                              const std::string& strLocation) {
    RegistryLocationRow* pLocation = FindKeyItem(strLocation);
    if (!pLocation)
        return nullptr;
    for (RegistryItemRow& item : pLocation->m_aItems)
        if (item.m_strName == strItem)
            return &item;
    return nullptr;
}

// Looking at the front row is enough, because the placeholder is only put into an empty list.
void CRegistryRows::RemoveEmptyPlaceholder(RegistryLocationRow& location) {
    if (!location.m_aItems.empty() && location.m_aItems.front().m_strName == kEmptyPlaceholder)
        location.m_aItems.erase(location.m_aItems.begin());
}

void CRegistryRows::ShowNewItem(const std::string& strLocation, const std::string& strItem,
                                const std::string& strValue) {
    RegistryLocationRow* pLocation = FindKeyItem(strLocation);
    if (!pLocation)
        return;
    pLocation->m_aItems.push_back({strItem, strValue});
    RemoveEmptyPlaceholder(*pLocation);
}

void CRegistryRows::ShowChangedItem(const std::string& strLocation, const std::string& strItem,
                                    const std::string& strValue) {
    if (RegistryItemRow* pItem = FindValueItem(strItem, strLocation))
        pItem->m_strValue = strValue;
}

void CRegistryRows::RemoveItem(const std::string& strLocation, const std::string& strItem) {
    RegistryLocationRow* pLocation = FindKeyItem(strLocation);
    if (!pLocation)
        return;
    for (auto it = pLocation->m_aItems.begin(); it != pLocation->m_aItems.end(); ++it)
        if (it->m_strName == strItem && !it->IsPlaceholder()) {
            // The erase invalidates the iterator, so the loop must end here; of items named alike,
            // only the first goes.
            pLocation->m_aItems.erase(it);
            break;
        }
    if (pLocation->m_aItems.empty())
        pLocation->m_aItems.push_back({kEmptyPlaceholder, ""});
}

} // namespace nivlor

namespace nivlor {

// An empty note clears the earlier one once the source is read again.
void CRegistryRows::ShowLocationNote(const std::string& strLocation, const std::string& strNote) {
    if (RegistryLocationRow* pLocation = FindKeyItem(strLocation))
        pLocation->m_strNote = strNote;
}

} // namespace nivlor
