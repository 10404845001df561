// The tree the Process tab shows: one top-level row per process with five
// columns ("Process name", "Description", "Version", "Manufacturer",
// "Component") and detail rows (title, value) under it. Called on the
// thread that owns the tree.
#pragma once

#include <cstdint>
#include <string>

namespace nivlor {

// A row's handle; valid until the row is deleted.
using ProcessTreeRow = std::uintptr_t;
inline constexpr ProcessTreeRow kNoTreeRow = 0;

class IProcessTree {
public:
    virtual ~IProcessTree() = default;
    // The wait cursor while the tree is built.
    virtual void SetWaitCursor(bool bWait) = 0;
    virtual void SetRedraw(bool bRedraw) = 0;
    virtual void DeleteAllItems() = 0;
    // A new last child of parent, or a new last top-level row for kNoTreeRow,
    // with strText in column 0 and image nImage (-1: none) both normal and
    // selected.
    virtual ProcessTreeRow InsertItem(const std::string& strText, ProcessTreeRow parent,
                                      int nImage) = 0;
    virtual void SetItemText(ProcessTreeRow row, int nColumn, const std::string& strText) = 0;
    // Deletes the row with its children.
    virtual void DeleteItem(ProcessTreeRow row) = 0;
    // Gives the tree the focus and selects the row.
    virtual void SelectItem(ProcessTreeRow row) = 0;
};

} // namespace nivlor
