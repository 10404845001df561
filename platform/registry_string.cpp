/*
 * Reads a string value with two queries, one for type and size, one for the bytes.
 */
#include "platform/registry_string.h"

#include <cstring>

namespace nivlor {

std::string ReadRegString(HKEY hKey, const char* pszValue) {
    DWORD dwType = 0;
    DWORD cbData = 0;
    if (RegQueryValueEx(hKey, pszValue, &dwType, nullptr, &cbData) != ERROR_SUCCESS ||
        dwType != REG_SZ || cbData == 0)
        return {};
    std::string strData(cbData, '\0');
    if (RegQueryValueEx(hKey, pszValue, &dwType, reinterpret_cast<BYTE*>(strData.data()),
                        &cbData) != ERROR_SUCCESS)
        return {};
    // The string's own terminator stops strlen even when the stored data has no NUL.
    strData.resize(std::strlen(strData.c_str()));
    return strData;
}

} // namespace nivlor
