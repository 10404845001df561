/*
 * Keeps a list of network interfaces mirrored as numbered adapter keys in the registry, and looks
 * up adapters and interfaces from each other through those keys. The InterfaceName value ties a
 * key to its interface: mirroring uses it to find the key an interface already has, and the
 * look-ups read it in both directions. Mirroring runs in one registry transaction, so a failure
 * part way leaves no half-written set. The look-ups answer with an empty string when nothing
 * matches.
 */
#include "capture/adapter_registry.h"

#include "platform/win32/registry_key.h"
#include "settings/settings.h"

#include <cstdio>
#include <map>
#include <set>

namespace nivlor {

namespace {

constexpr const char* kValueInterfaceName = "InterfaceName";
constexpr int kMaxAdapterNumber = 9999;

// Leaves a value alone that already holds the text, so mirroring an unchanged list sets no values.
// The size passed on counts the closing null.
bool WriteString(HKEY hKey, const char* pszValue, const std::string& strText) {
    if (ReadRegString(hKey, pszValue) == strText)
        return true;
    return RegSetValueEx(hKey, pszValue, REG_SZ, reinterpret_cast<const BYTE*>(strText.c_str()),
                         static_cast<DWORD>(strText.size() + 1)) == ERROR_SUCCESS;
}

// A key that cannot be opened gives an empty name, which callers take as belonging to no
// interface.
std::string ReadInterfaceName(HKEY hAdapters, const std::string& strKey) {
    CRegKeyHandle hKey;
    if (hKey.Open(hAdapters, strKey, KEY_READ) != ERROR_SUCCESS)
        return {};
    return ReadRegString(hKey.Get(), kValueInterfaceName);
}

bool WriteAdapter(HKEY hAdapters, const std::string& strKey, const NetInterface& netInterface) {
    CRegKeyHandle hKey;
    if (hKey.Create(hAdapters, strKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return false;
    std::string strDescription =
        netInterface.m_strName + " (" + netInterface.m_strDescription + ")";
    return WriteString(hKey.Get(), kValueDriverDesc, strDescription) &&
           WriteString(hKey.Get(), kValueInterfaceName, netInterface.m_strName);
}

// Pads to four digits, so 7 becomes "0007". Callers stay within 0 to kMaxAdapterNumber, which fits
// the buffer.
std::string AdapterNumberText(int nNumber) {
    char szName[8];
    std::snprintf(szName, sizeof(szName), "%04d", nNumber);
    return szName;
}

// An interface keeps the key it had, and a new one gets the lowest free number. With 0000 for eth0
// and 0002 for wlan0, a new eth1 gets 0001 and the next one 0003. Keys of interfaces no longer
// listed stay as they are.
bool MirrorInto(HKEY hAdapters, const std::vector<NetInterface>& aInterfaces) {
    std::vector<std::string> astrKeys;
    EnumNetAdapterKeys(astrKeys);
    std::map<std::string, std::string> keyOfInterface;
    std::set<std::string> usedKeys;
    for (const std::string& strKey : astrKeys) {
        // Keys without an interface name count as used too, so a new interface never takes one
        // over.
        usedKeys.insert(strKey);
        std::string strInterface = ReadInterfaceName(hAdapters, strKey);
        // If two keys name the same interface, emplace keeps the first one enumerated.
        if (!strInterface.empty())
            keyOfInterface.emplace(strInterface, strKey);
    }
    int nNextNumber = 0;
    for (const NetInterface& netInterface : aInterfaces) {
        auto found = keyOfInterface.find(netInterface.m_strName);
        std::string strKey;
        if (found != keyOfInterface.end()) {
            strKey = found->second;
        } else {
            while (nNextNumber <= kMaxAdapterNumber &&
                   usedKeys.count(AdapterNumberText(nNextNumber)))
                ++nNextNumber;
            if (nNextNumber > kMaxAdapterNumber)
                return false;
            strKey = AdapterNumberText(nNextNumber);
            usedKeys.insert(strKey);
            // A name that comes twice in the list then finds this key instead of taking a second
            // number.
            keyOfInterface.emplace(netInterface.m_strName, strKey);
        }
        if (!WriteAdapter(hAdapters, strKey, netInterface))
            return false;
    }
    return true;
}

} // namespace

bool MirrorNetInterfaces(const std::vector<NetInterface>& aInterfaces) {
    if (RegBeginTransaction() != ERROR_SUCCESS)
        return false;
    CRegKeyHandle hAdapters;
    const bool bWritten =
        hAdapters.Create(HKEY_LOCAL_MACHINE, kNetAdaptersKey, KEY_ALL_ACCESS) == ERROR_SUCCESS &&
        MirrorInto(hAdapters.Get(), aInterfaces);
    if (!bWritten) {
        RegRollbackTransaction();
        return false;
    }
    return RegCommitTransaction() == ERROR_SUCCESS;
}

bool MirrorNetInterfaces() {
    return MirrorNetInterfaces(ListNetInterfaces());
}

std::string ResolveAdapterInterface(const AdapterBindKey& key) {
    std::string strName = AdapterNameOfKey(key);
    if (strName.empty())
        return {};
    CRegKeyHandle hAdapters;
    if (hAdapters.Open(HKEY_LOCAL_MACHINE, kNetAdaptersKey, KEY_READ) != ERROR_SUCCESS)
        return {};
    return ReadInterfaceName(hAdapters.Get(), strName);
}

// The first matching key in enumeration order wins. The empty name is turned away first, as it
// would otherwise match any key that has no InterfaceName.
std::string FindAdapterOfInterface(const std::string& strInterface) {
    CRegKeyHandle hAdapters;
    if (strInterface.empty() ||
        hAdapters.Open(HKEY_LOCAL_MACHINE, kNetAdaptersKey, KEY_READ) != ERROR_SUCCESS)
        return {};
    std::vector<std::string> astrKeys;
    EnumNetAdapterKeys(astrKeys);
    for (const std::string& strKey : astrKeys)
        if (ReadInterfaceName(hAdapters.Get(), strKey) == strInterface)
            return strKey;
    return {};
}

// The order of the list decides between several interfaces that are up.
std::string ChooseDefaultInterface(const std::vector<NetInterface>& aInterfaces) {
    for (const NetInterface& netInterface : aInterfaces)
        if (netInterface.m_bUp && !netInterface.m_bLoopback)
            return netInterface.m_strName;
    return {};
}

} // namespace nivlor
