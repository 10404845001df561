// The Registry tab's tree as the monitor changes it: one row per watched
// location and under it one row per recorded item, or the placeholder
// "empty..." when the location records none. CRegistryRows is the core's
// model of those rows; the tab's widget shows it and the tests read it.
#pragma once

#include <string>
#include <vector>

namespace nivlor {

inline constexpr const char* kEmptyPlaceholder = "empty...";

// The tree updates of the monitor and of deletions from the tab. A location
// or item that has no row is left alone.
class IRegistryTree {
public:
    virtual ~IRegistryTree() = default;
    // Adds the item as the last row of its location, replacing the placeholder.
    virtual void ShowNewItem(const std::string& strLocation, const std::string& strItem,
                             const std::string& strValue) = 0;
    virtual void ShowChangedItem(const std::string& strLocation, const std::string& strItem,
                                 const std::string& strValue) = 0;
    // Removes the item's row; a location left without rows gets the placeholder.
    virtual void RemoveItem(const std::string& strLocation, const std::string& strItem) = 0;
    // The location row's second column: why its file or folder was not read
    // at the last tick, empty when it was.
    virtual void ShowLocationNote(const std::string& strLocation, const std::string& strNote) = 0;
};

struct RegistryItemRow {
    std::string m_strName;
    std::string m_strValue;
    bool IsPlaceholder() const { return m_strName == kEmptyPlaceholder && m_strValue.empty(); }
    bool operator==(const RegistryItemRow&) const = default;
};

struct RegistryLocationRow {
    std::string m_strName;
    bool m_bFileLocation = false; // shown with the notepad picture
    std::string m_strKind;        // the location's kind, which picks its picture
    std::string m_strNote;        // why the file or folder was not read, or empty
    std::vector<RegistryItemRow> m_aItems;
    bool operator==(const RegistryLocationRow&) const = default;
};

class CRegistrySnapshot;

class CRegistryRows : public IRegistryTree {
public:
    // One row per loaded location from its recorded entry, items in slot
    // order. A row is named and pictured after its location in the watch
    // list, also when its file could not be read.
    void FillTree(const CRegistrySnapshot& snapshot);

    void ShowNewItem(const std::string& strLocation, const std::string& strItem,
                     const std::string& strValue) override;
    void ShowChangedItem(const std::string& strLocation, const std::string& strItem,
                         const std::string& strValue) override;
    void RemoveItem(const std::string& strLocation, const std::string& strItem) override;
    void ShowLocationNote(const std::string& strLocation, const std::string& strNote) override;

    // The first location row of that name (case-sensitive), or null.
    RegistryLocationRow* FindKeyItem(const std::string& strLocation);
    RegistryItemRow* FindValueItem(const std::string& strItem, const std::string& strLocation);
    static void RemoveEmptyPlaceholder(RegistryLocationRow& location);

    const std::vector<RegistryLocationRow>& Rows() const { return m_aRows; }

private:
    std::vector<RegistryLocationRow> m_aRows;
};

} // namespace nivlor
