// The application profile on the registry store. Each call opens the section
// key, makes its one read or write and closes the key, so any thread may call
// without a lock and every other process sees the change at once.
#include "settings/profile.h"

#include "platform/win32/registry_key.h"

#include <cstring>
#include <vector>

namespace nivlor {
namespace {

std::string SectionPath(const char* section) {
    return std::string(kProfileRoot) + "\\" + section;
}

// Readers open without creating, so reading a fresh profile leaves no empty keys behind.
LONG OpenSection(const char* section, CRegKeyHandle& hKey) {
    return hKey.Open(HKEY_CURRENT_USER, SectionPath(section), KEY_READ);
}

LONG CreateSection(const char* section, CRegKeyHandle& hKey) {
    return hKey.Create(HKEY_CURRENT_USER, SectionPath(section), KEY_ALL_ACCESS);
}

bool IsName(const char* name) {
    return name != nullptr && *name != '\0';
}

} // namespace

int GetProfileInt(const char* section, const char* entry, int nDefault) {
    if (!IsName(section) || entry == nullptr)
        return nDefault;
    CRegKeyHandle hKey;
    if (OpenSection(section, hKey) != ERROR_SUCCESS)
        return nDefault;
    DWORD dwType = REG_NONE;
    DWORD dwValue = 0;
    DWORD cbData = sizeof dwValue;
    if (RegQueryValueEx(hKey.Get(), entry, &dwType, reinterpret_cast<BYTE*>(&dwValue), &cbData) !=
        ERROR_SUCCESS)
        return nDefault;
    // A text or a number of another size under an integer's name is not an integer.
    if (dwType != REG_DWORD || cbData != sizeof dwValue)
        return nDefault;
    return static_cast<int>(dwValue);
}

int GetProfileIntInRange(const char* section, const char* entry, int nDefault, int nMin, int nMax) {
    const int nValue = GetProfileInt(section, entry, nDefault);
    return nValue >= nMin && nValue <= nMax ? nValue : nDefault;
}

std::string GetProfileString(const char* section, const char* entry, const char* pszDefault) {
    const std::string strDefault = pszDefault ? pszDefault : "";
    if (!IsName(section) || entry == nullptr)
        return strDefault;
    CRegKeyHandle hKey;
    if (OpenSection(section, hKey) != ERROR_SUCCESS)
        return strDefault;
    // Ask for the size first; the value may be rewritten by another process in
    // between, so a second "more data" answer asks again, a bounded number of times.
    for (int nAttempt = 0; nAttempt < 4; ++nAttempt) {
        DWORD dwType = REG_NONE;
        DWORD cbData = 0;
        if (RegQueryValueEx(hKey.Get(), entry, &dwType, nullptr, &cbData) != ERROR_SUCCESS)
            return strDefault;
        if (dwType != REG_SZ && dwType != REG_EXPAND_SZ)
            return strDefault;
        std::vector<BYTE> abData(cbData + 1, 0);
        DWORD cbRead = cbData;
        const LONG lResult = RegQueryValueEx(hKey.Get(), entry, &dwType, abData.data(), &cbRead);
        if (lResult == ERROR_MORE_DATA)
            continue;
        if (lResult != ERROR_SUCCESS || (dwType != REG_SZ && dwType != REG_EXPAND_SZ))
            return strDefault;
        // The stored text may or may not carry its terminator; it ends at the first one.
        const char* pszText = reinterpret_cast<const char*>(abData.data());
        return std::string(pszText, strnlen(pszText, cbRead));
    }
    return strDefault;
}

bool WriteProfileInt(const char* section, const char* entry, int nValue) {
    if (!IsName(section) || entry == nullptr)
        return false;
    CRegKeyHandle hKey;
    if (CreateSection(section, hKey) != ERROR_SUCCESS)
        return false;
    const DWORD dwValue = static_cast<DWORD>(nValue);
    return RegSetValueEx(hKey.Get(), entry, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                         sizeof dwValue) == ERROR_SUCCESS;
}

bool WriteProfileString(const char* section, const char* entry, const char* value) {
    // An empty section name would name the profile root itself; deleting that
    // would take every section and the watch list with it.
    if (!IsName(section))
        return false;
    if (entry == nullptr) {
        CRegKeyHandle hRoot;
        const LONG lOpen = hRoot.Open(HKEY_CURRENT_USER, kProfileRoot, KEY_ALL_ACCESS);
        if (lOpen == ERROR_FILE_NOT_FOUND)
            return true; // no profile, so no section to delete
        if (lOpen != ERROR_SUCCESS)
            return false;
        const LONG lResult = RegDeleteKey(hRoot.Get(), section);
        return lResult == ERROR_SUCCESS || lResult == ERROR_FILE_NOT_FOUND;
    }
    if (value == nullptr) {
        CRegKeyHandle hSection;
        const LONG lOpen = hSection.Open(HKEY_CURRENT_USER, SectionPath(section), KEY_ALL_ACCESS);
        if (lOpen == ERROR_FILE_NOT_FOUND)
            return true;
        if (lOpen != ERROR_SUCCESS)
            return false;
        const LONG lResult = RegDeleteValue(hSection.Get(), entry);
        return lResult == ERROR_SUCCESS || lResult == ERROR_FILE_NOT_FOUND;
    }
    CRegKeyHandle hKey;
    if (CreateSection(section, hKey) != ERROR_SUCCESS)
        return false;
    return RegSetValueEx(hKey.Get(), entry, REG_SZ, reinterpret_cast<const BYTE*>(value),
                         static_cast<DWORD>(std::strlen(value) + 1)) == ERROR_SUCCESS;
}

} // namespace nivlor
