// Small conveniences over the registry calls for code that reads and writes
// a few keys of its own.
#pragma once

#include "platform/registry.h"

#include <string>

namespace nivlor {

// Closes the key when it goes out of scope.
class CRegKeyGuard {
public:
    explicit CRegKeyGuard(HKEY hKey) : m_hKey(hKey) {}
    ~CRegKeyGuard() {
        if (m_hKey)
            RegCloseKey(m_hKey);
    }
    CRegKeyGuard(const CRegKeyGuard&) = delete;
    CRegKeyGuard& operator=(const CRegKeyGuard&) = delete;

private:
    HKEY m_hKey;
};

// A REG_SZ value up to its first NUL; empty when it is missing, empty or of
// another type.
std::string ReadRegString(HKEY hKey, const char* pszValue);

} // namespace nivlor
