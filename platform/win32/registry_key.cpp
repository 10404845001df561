/*
 * Parses typed key names into a root handle and a subkey path, and reads values and subkey names
 * that may change between two registry calls. ReadValues and ReadValueAt share EnumValueWhole,
 * which grows its buffers on ERROR_MORE_DATA; ReadSubKeyNames and ReadValue run the same kind of
 * loop themselves. ForEachSubKey builds on ReadSubKeyNames and CRegKeyHandle. The LONG functions
 * pass the registry's error on, while ReadRegString turns a failure into an empty string.
 */
#include "platform/win32/registry_key.h"

#include "platform/text/control_characters.h"
#include "platform/text/shown_text.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace nivlor {

namespace {

struct RootEntry {
    const char* pszShort;
    const char* pszLong;
    // Points at the handle variable, so the handle is fetched when a name is parsed, not when this
    // table is built.
    const HKEY* phKey;
};

const RootEntry g_aRoots[] = {
    {"HKLM", "HKEY_LOCAL_MACHINE", &HKEY_LOCAL_MACHINE},
    {"HKCU", "HKEY_CURRENT_USER", &HKEY_CURRENT_USER},
    {"HKCR", "HKEY_CLASSES_ROOT", &HKEY_CLASSES_ROOT},
    {"HKU", "HKEY_USERS", &HKEY_USERS},
    {"HKCC", "HKEY_CURRENT_CONFIG", &HKEY_CURRENT_CONFIG},
    {"HKDD", "HKEY_DYN_DATA", &HKEY_DYN_DATA},
};

// Enumerations stop here even if the store keeps answering.
constexpr DWORD kMaxItems = 1u << 24;
// Retries after the first call: a read makes at most nine calls before ERROR_MORE_DATA goes back
// to the caller.
constexpr int kMaxRetries = 8;
// First buffers of a single value read; a longer value makes them grow.
constexpr size_t kFirstNameRoom = 257;
constexpr size_t kFirstDataRoom = 256;

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // A non-ASCII byte can be a negative char, for which tolower is undefined; hence the
        // casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string RegKeyName::FullName() const {
    return m_strSubKey.empty() ? m_strRoot : m_strRoot + "\\" + m_strSubKey;
}

std::string ShownKeyName(std::string_view svFullName) {
    if (svFullName.size() <= kShownKeyNameBytes)
        return EscapeControlCharacters(svFullName);
    // Each separator is one level, so "HKEY_CURRENT_USER\a\b" counts 2.
    const auto nLevels = std::count(svFullName.begin(), svFullName.end(), '\\');
    return EscapeControlCharacters(
               svFullName.substr(0, ShownTextCut(svFullName, kShownTextBytes))) +
           "... (a key " + std::to_string(nLevels) + " levels below its root, " +
           std::to_string(svFullName.size()) + " bytes long)";
}

// Writes key only on success. In "HKCU\Software\X" the first separator is at 4, giving root "HKCU"
// and subkey "Software\X"; key then gets the long root name whichever form was typed.
bool ParseKeyName(std::string_view svText, RegKeyName& key) {
    // Makes "HKCU\" equal to "HKCU". A text of separators alone becomes empty and matches no root.
    while (!svText.empty() && svText.back() == '\\')
        svText.remove_suffix(1);
    size_t nSlash = svText.find('\\');
    std::string_view svRoot = svText.substr(0, nSlash);
    std::string_view svSub =
        nSlash == std::string_view::npos ? std::string_view{} : svText.substr(nSlash + 1);
    const RootEntry* pRoot = nullptr;
    for (const RootEntry& entry : g_aRoots) {
        if (EqualsNoCase(svRoot, entry.pszShort) || EqualsNoCase(svRoot, entry.pszLong))
            pRoot = &entry;
    }
    if (!pRoot)
        return false;
    // An empty name between separators would address a key no one can name.
    if (nSlash != std::string_view::npos &&
        (svSub.empty() || svSub.front() == '\\' || svSub.find("\\\\") != std::string_view::npos))
        return false;
    key.m_hRoot = *pRoot->phKey;
    key.m_strRoot = pRoot->pszLong;
    key.m_strSubKey = std::string(svSub);
    return true;
}

LONG CRegKeyHandle::Open(const RegKeyName& key, DWORD samDesired) {
    return Open(key.m_hRoot, key.m_strSubKey, samDesired);
}

// hParent must not be the handle held by this object, because that one is closed before the open.
LONG CRegKeyHandle::Open(HKEY hParent, const std::string& strSubKey, DWORD samDesired) {
    Close();
    return RegOpenKeyEx(hParent, strSubKey.c_str(), 0, samDesired, &m_hKey);
}

LONG CRegKeyHandle::Create(const RegKeyName& key, DWORD samDesired) {
    return Create(key.m_hRoot, key.m_strSubKey, samDesired);
}

LONG CRegKeyHandle::Create(HKEY hParent, const std::string& strSubKey, DWORD samDesired) {
    Close();
    return RegCreateKeyEx(hParent, strSubKey.c_str(), samDesired, &m_hKey, nullptr);
}

void CRegKeyHandle::Close() {
    if (m_hKey)
        RegCloseKey(m_hKey);
    // Without the reset a later Close, or the destructor, would close the same handle twice.
    m_hKey = nullptr;
}

namespace {

// The value at dwIndex into value, growing the buffers when the store asks
// for more room, so a value is read whole whatever its length.
LONG EnumValueWhole(HKEY hKey, DWORD dwIndex, std::vector<char>& achName, std::vector<BYTE>& abData,
                    RegValue& value) {
    DWORD cchName = 0, cbData = 0, dwType = 0;
    LONG rc = ERROR_SUCCESS;
    for (int nTry = 0;; ++nTry) {
        // Both counts are input and output, so every try sets them again. One character is held
        // back for the terminator.
        cchName = static_cast<DWORD>(achName.size() - 1);
        cbData = static_cast<DWORD>(abData.size());
        rc = RegEnumValue(hKey, dwIndex, achName.data(), &cchName, &dwType, abData.data(), &cbData);
        if (rc != ERROR_MORE_DATA || nTry == kMaxRetries)
            break;
        // The key changed under us; grow to what the store asks for.
        achName.resize(std::max<size_t>(achName.size() * 2, size_t{cchName} + 2));
        // The error does not tell which buffer was short, so both grow. With 256 bytes of room and
        // 1000 asked for, max(512, 1001) gives 1001.
        abData.resize(std::max<size_t>(abData.size() * 2, size_t{cbData} + 1));
    }
    if (rc != ERROR_SUCCESS)
        return rc;
    value.m_strName.assign(achName.data(), std::min<size_t>(cchName, achName.size() - 1));
    value.m_dwType = dwType;
    value.m_abData.assign(abData.begin(), abData.begin() + std::min<size_t>(cbData, abData.size()));
    return ERROR_SUCCESS;
}

} // namespace

// The queried maxima only size the first buffers, and the loop ends on ERROR_NO_MORE_ITEMS rather
// than at cValues. After a failure aValues keeps the values read so far.
LONG ReadValues(HKEY hKey, std::vector<RegValue>& aValues) {
    aValues.clear();
    DWORD cValues = 0, cchMaxName = 0, cbMaxData = 0;
    LONG rc = RegQueryInfoKey(hKey, nullptr, nullptr, &cValues, &cchMaxName, &cbMaxData);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Room for the terminator whether or not the store counts it in the size.
    std::vector<char> achName(cchMaxName + 2);
    std::vector<BYTE> abData(cbMaxData + 1);
    for (DWORD i = 0; i < kMaxItems; ++i) {
        RegValue value;
        rc = EnumValueWhole(hKey, i, achName, abData, value);
        if (rc == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS)
            return rc;
        aValues.push_back(std::move(value));
    }
    return ERROR_SUCCESS;
}

LONG ReadValueAt(HKEY hKey, DWORD dwIndex, RegValue& value) {
    std::vector<char> achName(kFirstNameRoom);
    std::vector<BYTE> abData(kFirstDataRoom);
    return EnumValueWhole(hKey, dwIndex, achName, abData, value);
}

LONG ReadSubKeyNames(HKEY hKey, std::vector<std::string>& aNames) {
    aNames.clear();
    DWORD cSubKeys = 0, cchMaxSubKey = 0;
    LONG rc = RegQueryInfoKey(hKey, &cSubKeys, &cchMaxSubKey, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<char> achName(cchMaxSubKey + 2);
    for (DWORD i = 0; i < kMaxItems; ++i) {
        DWORD cchName = 0;
        for (int nTry = 0;; ++nTry) {
            cchName = static_cast<DWORD>(achName.size() - 1);
            rc = RegEnumKeyEx(hKey, i, achName.data(), &cchName);
            if (rc != ERROR_MORE_DATA || nTry == kMaxRetries)
                break;
            achName.resize(std::max<size_t>(achName.size() * 2, size_t{cchName} + 2));
        }
        if (rc == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS)
            return rc;
        aNames.emplace_back(achName.data(), std::min<size_t>(cchName, achName.size() - 1));
    }
    return ERROR_SUCCESS;
}

// All names are collected before the first visit, so fnVisit can add or delete subkeys without
// shifting the enumeration. A listed subkey that is gone by its turn ends the walk with the error
// of Open. Each handle is closed after its visit, so fnVisit must not keep it.
LONG ForEachSubKey(HKEY hKey,
                   const std::function<LONG(HKEY hSub, const std::string& strName)>& fnVisit) {
    std::vector<std::string> aSubKeys;
    LONG rc = ReadSubKeyNames(hKey, aSubKeys);
    if (rc != ERROR_SUCCESS)
        return rc;
    for (const std::string& strSub : aSubKeys) {
        CRegKeyHandle sub;
        rc = sub.Open(hKey, strSub, KEY_READ);
        if (rc != ERROR_SUCCESS)
            return rc;
        rc = fnVisit(sub.Get(), strSub);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

// Use value only after ERROR_SUCCESS: the name is set at once, and a failed second query can leave
// the data resized.
LONG ReadValue(HKEY hKey, const std::string& strName, RegValue& value) {
    value.m_strName = strName;
    DWORD dwType = 0, cbData = 0;
    LONG rc = RegQueryValueEx(hKey, strName.c_str(), &dwType, nullptr, &cbData);
    if (rc != ERROR_SUCCESS)
        return rc;
    for (int nTry = 0;; ++nTry) {
        // A 10-byte value is offered 11 bytes, cbData comes back as 10, and the last resize trims
        // to that. After ERROR_MORE_DATA the next turn sizes the buffer from the cbData just
        // returned.
        value.m_abData.resize(size_t{cbData} + 1);
        cbData = static_cast<DWORD>(value.m_abData.size());
        rc = RegQueryValueEx(hKey, strName.c_str(), &dwType, value.m_abData.data(), &cbData);
        if (rc != ERROR_MORE_DATA || nTry == kMaxRetries)
            break;
    }
    if (rc != ERROR_SUCCESS)
        return rc;
    value.m_dwType = dwType;
    value.m_abData.resize(std::min<size_t>(cbData, value.m_abData.size()));
    return ERROR_SUCCESS;
}

std::string ReadRegString(HKEY hKey, const char* pszValue) {
    DWORD dwType = 0;
    DWORD cbData = 0;
    if (RegQueryValueEx(hKey, pszValue, &dwType, nullptr, &cbData) != ERROR_SUCCESS ||
        dwType != REG_SZ || cbData == 0)
        return {};
    std::string strData(cbData, '\0');
    // There is no retry here: a value that has outgrown the buffer since the size query gives an
    // empty string.
    if (RegQueryValueEx(hKey, pszValue, &dwType, reinterpret_cast<BYTE*>(strData.data()),
                        &cbData) != ERROR_SUCCESS)
        return {};
    // "abc" stored with its NUL is 4 bytes and becomes 3. Data without a NUL is bounded by the
    // string's own terminator.
    strData.resize(std::strlen(strData.c_str()));
    return strData;
}

} // namespace nivlor
