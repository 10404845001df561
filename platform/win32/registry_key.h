// Conveniences over the registry calls: key names as .reg files and the
// command line write them, an open key closed when it goes, a read
// transaction ended when it goes, and the reading of keys and values through
// the registry functions.
#pragma once

#include "platform/win32/registry.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nivlor {

// A key named by its root and the path below it.
struct RegKeyName {
    HKEY m_hRoot = nullptr;
    std::string m_strRoot;   // full root name, e.g. HKEY_CURRENT_USER
    std::string m_strSubKey; // empty for the root itself

    bool IsRoot() const { return m_strSubKey.empty(); }
    // The root's full name and the path, e.g. HKEY_CURRENT_USER\Software\Orbanex.
    std::string FullName() const;
};

// A key's full name as a message shows it: whole up to kShownKeyNameBytes,
// else its start and how deep and how long it is, "HKEY_CURRENT_USER\k\k...
// (a key 600 levels below its root, 120017 bytes long)"; control characters
// spelled "\x1B" either way.
inline constexpr std::size_t kShownKeyNameBytes = 2048;
std::string ShownKeyName(std::string_view svFullName);

// Reads "HKCU\Software\X" or "HKEY_CURRENT_USER\Software\X" (roots in any
// case, trailing "\" ignored). Returns false for an unknown root or an empty
// name between two "\".
bool ParseKeyName(std::string_view svText, RegKeyName& key);

struct RegValue {
    std::string m_strName; // empty: the key's default value
    DWORD m_dwType = REG_NONE;
    std::vector<BYTE> m_abData;
};

// An open key, closed when it goes. Opening or creating closes the key held
// before; after a failure it holds none.
class CRegKeyHandle {
public:
    CRegKeyHandle() = default;
    ~CRegKeyHandle() { Close(); }
    CRegKeyHandle(const CRegKeyHandle&) = delete;
    CRegKeyHandle& operator=(const CRegKeyHandle&) = delete;

    LONG Open(const RegKeyName& key, DWORD samDesired);
    LONG Open(HKEY hParent, const std::string& strSubKey, DWORD samDesired);
    // Creates the key and any missing parent on the way, or opens it.
    LONG Create(const RegKeyName& key, DWORD samDesired);
    LONG Create(HKEY hParent, const std::string& strSubKey, DWORD samDesired);
    void Close();
    HKEY Get() const { return m_hKey; }

private:
    HKEY m_hKey = nullptr;
};

// One read transaction of this thread (RegBeginReadTransaction), ended when
// it goes. End it around anything that waits on the user, and begin it again.
class CRegReadTransaction {
public:
    CRegReadTransaction() { Begin(); }
    ~CRegReadTransaction() { End(); }
    CRegReadTransaction(const CRegReadTransaction&) = delete;
    CRegReadTransaction& operator=(const CRegReadTransaction&) = delete;

    // A transaction that cannot begin leaves each read to take its own.
    void Begin() {
        if (!m_bOpen)
            m_bOpen = RegBeginReadTransaction() == ERROR_SUCCESS;
    }
    void End() {
        if (m_bOpen)
            RegEndReadTransaction();
        m_bOpen = false;
    }

private:
    bool m_bOpen = false;
};

// Each returns ERROR_SUCCESS or the registry's error number.
LONG ReadValues(HKEY hKey, std::vector<RegValue>& aValues);
LONG ReadSubKeyNames(HKEY hKey, std::vector<std::string>& aNames);
// Opens each subkey for reading, in enumeration order, and gives it with its
// name to fnVisit; stops at the first failure, its own or fnVisit's.
LONG ForEachSubKey(HKEY hKey,
                   const std::function<LONG(HKEY hSub, const std::string& strName)>& fnVisit);
LONG ReadValue(HKEY hKey, const std::string& strName, RegValue& value);
// The value at dwIndex of the key's enumeration, name and data whole however
// long; ERROR_NO_MORE_ITEMS past the last.
LONG ReadValueAt(HKEY hKey, DWORD dwIndex, RegValue& value);
// A REG_SZ value up to its first NUL; empty when it is missing, empty or of
// another type.
std::string ReadRegString(HKEY hKey, const char* pszValue);

bool EqualsNoCase(std::string_view a, std::string_view b);

} // namespace nivlor
