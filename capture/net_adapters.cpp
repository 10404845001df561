/*
 * Reads the network adapters from the registry and converts between subkey names, display entries
 * and fixed-size bind keys. The entry list and the known-adapter test both start from
 * EnumNetAdapterKeys, and nothing is cached: a lookup reads the registry afresh, so it can
 * disagree with an entry list built earlier. Registry failures surface as empty lists, placeholder
 * text or -1.
 */
#include "capture/net_adapters.h"

#include "platform/win32/registry_key.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstring>

namespace nivlor {

namespace {

constexpr DWORD kMaxNameLength = 511;

std::string TextBeforeColon(const std::string& strText) {
    // Without a colon, find gives npos and substr keeps the whole text, so "0000" and "0000: x"
    // both yield "0000".
    return strText.substr(0, strText.find(':'));
}

} // namespace

void EnumNetAdapterKeys(std::vector<std::string>& astrKeys) {
    CRegKeyHandle hKey;
    if (hKey.Open(HKEY_LOCAL_MACHINE, kNetAdaptersKey, KEY_READ) != ERROR_SUCCESS)
        return;
    DWORD dwSubKeys = 0;
    if (RegQueryInfoKey(hKey.Get(), &dwSubKeys, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return;
    astrKeys.clear();
    for (DWORD dwIndex = 0; dwIndex < dwSubKeys; ++dwIndex) {
        char szName[kMaxNameLength + 1] = {};
        // Goes in as the buffer size with its terminator and comes back as the name's length
        // without it. Set again for each subkey, or a short name would shrink the room for the
        // next.
        DWORD cchName = kMaxNameLength + 1;
        if (RegEnumKeyEx(hKey.Get(), dwIndex, szName, &cchName) != ERROR_SUCCESS)
            break;
        astrKeys.emplace_back(szName, cchName);
    }
}

std::string GetAdapterDescription(const std::string& strKey) {
    std::string strPath = std::string(kNetAdaptersKey) + "\\" + strKey;
    CRegKeyHandle hKey;
    if (hKey.Open(HKEY_LOCAL_MACHINE, strPath, KEY_READ) != ERROR_SUCCESS)
        return kAdapterDescriptionNotFound;
    std::string strData = ReadRegString(hKey.Get(), kValueDriverDesc);
    strData.resize(std::min<std::size_t>(strData.size(), kMaxNameLength));
    if (strData.empty())
        return kAdapterDescriptionNotFound;
    return strData;
}

bool IsKnownAdapter(const std::string& strText) {
    std::vector<std::string> astrKeys;
    EnumNetAdapterKeys(astrKeys);
    return std::find(astrKeys.begin(), astrKeys.end(), TextBeforeColon(strText)) != astrKeys.end();
}

std::vector<std::string> BuildAdapterEntries() {
    std::vector<std::string> astrKeys;
    EnumNetAdapterKeys(astrKeys);
    std::vector<std::string> astrEntries;
    astrEntries.reserve(astrKeys.size());
    for (const std::string& strKey : astrKeys)
        astrEntries.push_back(strKey + ": " + GetAdapterDescription(strKey));
    return astrEntries;
}

int FindAdapterEntry(const std::vector<std::string>& astrEntries,
                     const std::string& strAdapterName) {
    // Also turns away an empty name, whose zero-length prefix would otherwise match the first
    // entry.
    if (!IsKnownAdapter(strAdapterName))
        return -1;
    for (std::size_t nIndex = 0; nIndex < astrEntries.size(); ++nIndex)
        if (astrEntries[nIndex].compare(0, strAdapterName.size(), strAdapterName) == 0)
            return static_cast<int>(nIndex);
    return -1;
}

std::string AdapterNameOfEntry(const std::string& strEntry) {
    std::size_t nColon = strEntry.find(':');
    return nColon == std::string::npos ? std::string() : strEntry.substr(0, nColon);
}

AdapterBindKey MakeAdapterKey(const std::string& strAdapterName) {
    // Zeroing first supplies the padding: "0000" becomes four digits and a zero byte.
    AdapterBindKey key{};
    std::size_t nCount = std::min<std::size_t>(strAdapterName.size(), kAdapterBindKeyLength);
    std::memcpy(key.data(), strAdapterName.data(), nCount);
    return key;
}

std::string AdapterNameOfKey(const AdapterBindKey& key) {
    std::size_t nLength = 0;
    // The size test comes first because a key filled to its end holds no zero to stop at.
    while (nLength < key.size() && key[nLength] != 0)
        ++nLength;
    return std::string(reinterpret_cast<const char*>(key.data()), nLength);
}

} // namespace nivlor
