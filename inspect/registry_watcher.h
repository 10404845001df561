// The registry monitor's tick: the watched locations are read afresh and
// every new or changed item is put to the user; Yes records it, No undoes it
// in the registry or in the text file. New items are checked for Back
// Orifice 2000 first.
#pragma once

#include "inspect/registry_snapshot.h"
#include "inspect/registry_tree.h"

#include <atomic>
#include <bitset>

namespace nivlor {

// The monitor's switch, "Settings" "EnabledRegmon"; read at every tick.
extern std::atomic<bool> g_bEnabledRegmon;
// False while a tick is being processed, so ticks never nest.
extern std::atomic<bool> g_bRegmonIdle;

inline constexpr int kRegmonTickMilliseconds = 1000;

class CRegistryWatcher {
public:
    // All three must outlive the watcher.
    CRegistryWatcher(CRegistrySnapshot& snapshot, IRegistryTree& tree, IPrompts& prompts)
        : m_snapshot(snapshot), m_tree(tree), m_prompts(prompts) {}

    // One tick; returns at once when the monitor is off or a tick is open.
    void Tick();
    void CompareStates();
    // Writes the item back with its recorded type and bytes; a line of a text
    // file gets its recorded value back. True when it was written.
    bool RestoreValue(const std::string& strLocation, const std::string& strItem, DWORD dwType,
                      const std::vector<BYTE>& abData);
    // Deletes the value, subkey or line the item names. True when it is gone.
    bool DeleteEntry(const std::string& strLocation, const std::string& strItem);

private:
    void CompareItem(int nLocation, int nSlot);
    void AcceptNewItem(int nLocation, int nSlot);
    bool EditFileLine(const WatchLocation& location, const std::string& strItem,
                      const std::vector<BYTE>* pRestoredValue);
    // No for an item of a folder: a new file goes into "Infected", a changed
    // one gets its recorded bytes (a link its recorded target) back.
    bool UndoFolderFile(const WatchLocation& location, const std::string& strItem,
                        DWORD dwType, const std::vector<BYTE>* pRestoredData);
    // No for a new line of a whole file: the line is taken out, or with
    // pCutTo cut back to that text. When the line is not found by its name
    // and pAlike gives its text, the last line of that text goes while the
    // file holds more of them than nRecordedAlike.
    bool DeleteWholeFileLine(const WatchLocation& location, const std::string& strItem,
                             const std::string* pCutTo, const std::string* pAlike,
                             int nRecordedAlike);
    // No for a new item.
    bool UndoNewItem(int nLocation, int nSlot);
    // Whether this process may make the change that undoes one in strFolder
    // (and in strFile, when given); when not, says so, naming what needs
    // root, and the item is to be recorded as seen.
    bool MayUndo(const std::string& strFolder, const std::string& strFile);
    // The program's own start-up entry, as it writes it: never put to the user.
    bool IsOwnStartupEntry(int nLocation, int nSlot) const;
    // Records the current item as accepted, in the recorded state and the tree.
    void RecordItem(int nLocation, int nSlot);
    void ShowError(const std::string& strText);
    MessageResult Ask(const std::string& strText);

    CRegistrySnapshot& m_snapshot;
    IRegistryTree& m_tree;
    IPrompts& m_prompts;
    // The last undo could not be made for want of rights.
    bool m_bUndoNeedsRoot = false;
    // The locations left with an item the user refused whose undo failed:
    // they are compared again at the next tick, read again or not.
    std::bitset<kMaxWatchLocations> m_unsettled;
    bool m_bItemUnsettled = false;
};

} // namespace nivlor
