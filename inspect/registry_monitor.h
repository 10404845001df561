// The registry monitor as the Registry tab runs it: the snapshot, the rows of
// the tab's tree, the watcher, the start-up check of the services start-up
// key and deletions from the tab. The console face runs it without a tab.
#pragma once

#include "inspect/registry_snapshot.h"
#include "inspect/registry_tree.h"
#include "inspect/registry_watcher.h"

namespace nivlor {

class CRegistryMonitor {
public:
    // Loads the watch list. prompts must outlive the monitor, and so must
    // pLogWindow, where a watched file passed over or read in part is said;
    // without one it is said nowhere.
    explicit CRegistryMonitor(IPrompts& prompts, ILogWindow* pLogWindow = nullptr);

    // The tab's initialisation: the switch from the profile, the state found
    // now as the recorded one and as the current one, the rows, then
    // CheckRunServices.
    void Initialise();
    // One second's work of the monitor.
    void Tick() { m_watcher.Tick(); }
    // Checks every value of the services start-up key for Back Orifice 2000
    // and deletes each infected one through the "Machine Services" location.
    void CheckRunServices();
    // Deletion of an item row from the tab, after the question "Delete this
    // value?". Location rows and the placeholder are not deleted. Only that
    // item leaves the recorded state: anything else the record lacks is still
    // reported. True when the item was deleted.
    bool DeleteEntry(const std::string& strLocation, const std::string& strItem,
                     const std::string& strValue);

    const CRegistryRows& Rows() const { return m_rows; }
    CRegistrySnapshot& Snapshot() { return m_snapshot; }

private:
    IPrompts& m_prompts;
    CRegistrySnapshot m_snapshot;
    CRegistryRows m_rows;
    CRegistryWatcher m_watcher;
};

} // namespace nivlor
