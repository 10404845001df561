// A list of a fixed number of text entries kept in one profile section under
// numbered keys: entry i (from 0) lives under the key format with i + 1, so the
// safe ports ("Safeports", "port%d", 100) run from "port1" to "port100".
#pragma once

#include <string>
#include <vector>

namespace nivlor {

class CProfileList {
public:
    // strKeyFormat holds one "%d" for the entry's number; "%%" stands for "%".
    CProfileList(std::string strSection, std::string strKeyFormat, int nSize);

    // Reads every entry's key as text; a missing key gives an empty entry.
    void Load();
    // Deletes the whole section, then writes every non-empty entry under its
    // key, as one registry transaction. Returns false (and leaves the section
    // as it was) when the profile could not be written.
    bool Store() const;

    // Puts the text at entry 0. A copy among entries 0 to size-2 moves to the
    // front and the entries before it move back; otherwise every entry moves
    // back and the last drops off. An empty text is not added: readers stop at
    // the first empty entry, so an empty front would hide the whole list.
    void Add(const std::string& strText);
    // Entries after the index move forward; the last becomes empty.
    void Remove(int nIndex);
    void Clear();

    int GetSize() const { return static_cast<int>(m_astrEntries.size()); }
    // Outside 0..size-1: an empty text.
    const std::string& GetAt(int nIndex) const;
    void SetAt(int nIndex, const std::string& strText);
    const std::vector<std::string>& GetEntries() const { return m_astrEntries; }

    // The key of entry nIndex (from 0).
    std::string GetKeyName(int nIndex) const;

private:
    std::string m_strSection;
    std::string m_strKeyFormat;
    std::vector<std::string> m_astrEntries;
};

} // namespace nivlor
