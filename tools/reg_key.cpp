/*
 * Translates between the text of the command line and what the registry holds: key names, value
 * types and value data. ParseKeyName turns a name into a root handle and a path, CRegKeyHandle
 * opens or creates that key, and the read functions copy its values or subkey names into vectors.
 * Two static tables hold the known roots and types. The read functions return registry error
 * codes, with the end of an enumeration turned into success; the parsing functions return false
 * for bad text.
 */
#include "tools/reg_key.h"

#include "platform/hex_digit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace nivlor {

namespace {

// Holds the address of the root handle, not its value, so the handle is read when a name is parsed
// and not when the table is set up.
struct RootEntry {
    const char* pszShort;
    const char* pszLong;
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

struct TypeEntry {
    DWORD dwType;
    const char* pszName;
    bool bAddable;
};

// Types marked false can be shown by name but not chosen with /t. A type marked true needs a
// matching case in EncodeAddData, or adding it ends in "Unsupported type."
const TypeEntry g_aTypes[] = {
    {REG_NONE, "REG_NONE", true},
    {REG_SZ, "REG_SZ", true},
    {REG_EXPAND_SZ, "REG_EXPAND_SZ", true},
    {REG_BINARY, "REG_BINARY", true},
    {REG_DWORD, "REG_DWORD", true},
    {5, "REG_DWORD_BIG_ENDIAN", false},
    {6, "REG_LINK", false},
    {REG_MULTI_SZ, "REG_MULTI_SZ", true},
    {8, "REG_RESOURCE_LIST", false},
    {9, "REG_FULL_RESOURCE_DESCRIPTOR", false},
    {10, "REG_RESOURCE_REQUIREMENTS_LIST", false},
    {11, "REG_QWORD", false},
};

// Enumerations stop here even if the store keeps answering.
constexpr DWORD kMaxItems = 1u << 24;
constexpr int kMaxRetries = 8;

std::string UpperHex(const std::vector<BYTE>& abData) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string str;
    str.reserve(abData.size() * 2);
    for (BYTE b : abData) {
        str += kDigits[b >> 4];
        str += kDigits[b & 15];
    }
    return str;
}

// Accepts the whole string or nothing: signs, spaces and trailing letters are refused, and dw is
// set only on success. "0x1F" gives 31, and "12a" fails because a is 10, not below base 10. A bare
// "0x" is too short for the prefix, so it is read as decimal and fails at the x.
bool ParseDword(const std::string& str, DWORD& dw) {
    std::string_view sv = str;
    int nBase = 10;
    if (sv.size() > 2 && sv[0] == '0' && (sv[1] == 'x' || sv[1] == 'X')) {
        nBase = 16;
        sv.remove_prefix(2);
    }
    if (sv.empty())
        return false;
    unsigned long long n = 0;
    for (char c : sv) {
        int d = HexDigit(c);
        if (d < 0 || d >= nBase)
            return false;
        n = n * nBase + d;
        // Checked after each digit, so n is at most 0xFFFFFFFF before the next step and the 64-bit
        // product cannot overflow. 4294967295 is accepted, 4294967296 is refused.
        if (n > 0xFFFFFFFFull)
            return false;
    }
    dw = static_cast<DWORD>(n);
    return true;
}

} // namespace

// Compares byte by byte, so a letter stored in several bytes is not folded as a whole. The casts
// are needed because tolower is undefined for negative char values.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string RegKeyName::FullName() const {
    return m_strSubKey.empty() ? m_strRoot : m_strRoot + "\\" + m_strSubKey;
}

bool ParseKeyName(std::string_view svText, RegKeyName& key) {
    // Trailing backslashes are dropped first, so "HKLM\Software\" and "HKLM\Software" name the
    // same key and "HKLM\" is the bare root.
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
    // The key is filled in only after all checks, so it is unchanged on failure. The long root
    // name is stored even if the short one was typed: "hklm\Software" is shown as
    // "HKEY_LOCAL_MACHINE\Software".
    key.m_hRoot = *pRoot->phKey;
    key.m_strRoot = pRoot->pszLong;
    key.m_strSubKey = std::string(svSub);
    return true;
}

LONG CRegKeyHandle::Open(const RegKeyName& key, DWORD samDesired) {
    return Open(key.m_hRoot, key.m_strSubKey, samDesired);
}

LONG CRegKeyHandle::Open(HKEY hParent, const std::string& strSubKey, DWORD samDesired) {
    // Releases a key held from an earlier call, whose handle would otherwise be overwritten and
    // lost.
    Close();
    return RegOpenKeyEx(hParent, strSubKey.c_str(), 0, samDesired, &m_hKey);
}

LONG CRegKeyHandle::Create(const RegKeyName& key, DWORD samDesired) {
    Close();
    DWORD dwDisposition = 0;
    return RegCreateKeyEx(key.m_hRoot, key.m_strSubKey.c_str(), samDesired, &m_hKey,
                          &dwDisposition);
}

void CRegKeyHandle::Close() {
    if (m_hKey)
        RegCloseKey(m_hKey);
    // Clearing the handle makes a second Close do nothing.
    m_hKey = nullptr;
}

// On an error aValues may hold the values read so far, so callers must look at the result before
// using it.
LONG ReadValues(HKEY hKey, std::vector<RegValue>& aValues) {
    aValues.clear();
    DWORD cValues = 0, cchMaxName = 0, cbMaxData = 0;
    LONG rc = RegQueryInfoKey(hKey, nullptr, nullptr, &cValues, &cchMaxName, &cbMaxData);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Room for the terminator whether or not the store counts it in the size.
    std::vector<char> achName(cchMaxName + 2);
    std::vector<BYTE> abData(cbMaxData + 1);
    // Runs until the store reports the end rather than to a count taken beforehand, since values
    // may come and go meanwhile.
    for (DWORD i = 0; i < kMaxItems; ++i) {
        DWORD cchName = 0, cbData = 0, dwType = 0;
        for (int nTry = 0;; ++nTry) {
            // Both sizes are set again on each try because the call overwrites them. One byte of
            // the name buffer is held back: for a longest name of 10 the buffer has 12 bytes and
            // 11 are offered.
            cchName = static_cast<DWORD>(achName.size() - 1);
            cbData = static_cast<DWORD>(abData.size());
            rc = RegEnumValue(hKey, i, achName.data(), &cchName, &dwType, abData.data(), &cbData);
            if (rc != ERROR_MORE_DATA || nTry == kMaxRetries)
                break;
            // The key changed under us; grow to what the store asks for.
            achName.resize(std::max<size_t>(achName.size() * 2, size_t{cchName} + 2));
            abData.resize(std::max<size_t>(abData.size() * 2, size_t{cbData} + 1));
        }
        if (rc == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS)
            return rc;
        RegValue value;
        // The reported lengths are capped at the buffer sizes, so a larger number cannot lead to a
        // read past the end.
        value.m_strName.assign(achName.data(), std::min<size_t>(cchName, achName.size() - 1));
        value.m_dwType = dwType;
        value.m_abData.assign(abData.begin(),
                              abData.begin() + std::min<size_t>(cbData, abData.size()));
        aValues.push_back(std::move(value));
    }
    return ERROR_SUCCESS;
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

LONG ForEachSubKey(HKEY hKey,
                   const std::function<LONG(HKEY hSub, const std::string& strName)>& fnVisit) {
    // The names are listed in full before the first visit, so what fnVisit does to the key cannot
    // disturb the enumeration. A subkey that vanishes in between fails to open and ends the walk
    // with that error.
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

LONG ReadValue(HKEY hKey, const std::string& strName, RegValue& value) {
    value.m_strName = strName;
    DWORD dwType = 0, cbData = 0;
    // The first call asks only for the size. The value may grow before the second call, which is
    // why that one is retried with a larger buffer.
    LONG rc = RegQueryValueEx(hKey, strName.c_str(), &dwType, nullptr, &cbData);
    if (rc != ERROR_SUCCESS)
        return rc;
    for (int nTry = 0;; ++nTry) {
        // The extra byte keeps the buffer from being empty, so its data pointer is valid even for
        // a value of size 0. A value of 4 bytes is read into 5 and cut back to 4 below.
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

std::string RegTypeName(DWORD dwType) {
    for (const TypeEntry& entry : g_aTypes) {
        if (entry.dwType == dwType)
            return entry.pszName;
    }
    return "REG_UNKNOWN";
}

bool RegTypeFromName(std::string_view svName, DWORD& dwType) {
    for (const TypeEntry& entry : g_aTypes) {
        if (entry.bAddable && EqualsNoCase(svName, entry.pszName)) {
            dwType = entry.dwType;
            return true;
        }
    }
    return false;
}

std::string FormatQueryData(DWORD dwType, const std::vector<BYTE>& abData) {
    const char* pch = reinterpret_cast<const char*>(abData.data());
    switch (dwType) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::string_view sv(pch, abData.size());
        // Shows the text up to the first zero byte; if there is none, find returns npos and the
        // whole data is taken.
        return std::string(sv.substr(0, sv.find('\0')));
    }
    case REG_MULTI_SZ: {
        std::string_view sv(pch, abData.size());
        std::string str;
        bool bFirst = true;
        // Joins the items with a visible \0, the form EncodeAddData takes. The bytes a, 0, b, 0, 0
        // become a\0b; the empty item at the end stops the loop.
        while (!sv.empty()) {
            size_t nEnd = sv.find('\0');
            std::string_view svItem = sv.substr(0, nEnd);
            if (svItem.empty())
                break;
            if (!bFirst)
                str += "\\0";
            str += svItem;
            bFirst = false;
            if (nEnd == std::string_view::npos)
                break;
            sv.remove_prefix(nEnd + 1);
        }
        return str;
    }
    case REG_DWORD:
        // Data of the wrong length for a number is not interpreted; it leaves the switch and is
        // shown as plain hex digits.
        if (abData.size() == 4) {
            // The lowest byte comes first: 01 02 00 00 is 0x201. The top byte is widened to DWORD
            // before the shift so that values from 0x80 up do not reach the sign bit of an int.
            DWORD dw = abData[0] | abData[1] << 8 | abData[2] << 16 | DWORD{abData[3]} << 24;
            char sz[16];
            std::snprintf(sz, sizeof sz, "0x%x", dw);
            return sz;
        }
        break;
    case 11:
        if (abData.size() == 8) {
            unsigned long long n = 0;
            for (int i = 7; i >= 0; --i)
                n = n << 8 | abData[i];
            char sz[24];
            std::snprintf(sz, sizeof sz, "0x%llx", n);
            return sz;
        }
        break;
    default:
        break;
    }
    return UpperHex(abData);
}

// On failure strError holds the message and abData may be partly filled, so it must not be used.
// Without data the string types give just their terminators, REG_DWORD gives 0, and the binary
// types give no bytes.
bool EncodeAddData(DWORD dwType, const std::string& strData, bool bGiven, std::vector<BYTE>& abData,
                   std::string& strError) {
    abData.clear();
    switch (dwType) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        abData.assign(strData.begin(), strData.end());
        abData.push_back(0);
        return true;
    case REG_MULTI_SZ: {
        // Items are separated by the two characters "\0", as reg.exe takes them.
        std::string_view sv = strData;
        for (size_t nGuard = 0; !sv.empty() && nGuard <= strData.size(); ++nGuard) {
            size_t nSep = sv.find("\\0");
            std::string_view svItem = sv.substr(0, nSep);
            // A separator at the very end closes the last item and does not start an empty one:
            // "a\0" encodes like "a". In "a\0\0" the second item is empty and is refused.
            bool bLast = nSep == std::string_view::npos || nSep + 2 == sv.size();
            if (svItem.empty()) {
                strError = "REG_MULTI_SZ data cannot hold an empty string.";
                return false;
            }
            abData.insert(abData.end(), svItem.begin(), svItem.end());
            abData.push_back(0);
            if (bLast)
                break;
            sv.remove_prefix(nSep + 2);
        }
        // Ends the list with an additional zero byte, so "a\0b" is stored as a, 0, b, 0, 0.
        abData.push_back(0);
        return true;
    }
    case REG_DWORD: {
        DWORD dw = 0;
        // Only a missing /d means 0; an empty string given with /d reaches ParseDword and is an
        // error.
        if (bGiven && !ParseDword(strData, dw)) {
            strError = "Bad REG_DWORD data '" + strData + "'; give a number, decimal or 0x hex.";
            return false;
        }
        abData = {BYTE(dw), BYTE(dw >> 8), BYTE(dw >> 16), BYTE(dw >> 24)};
        return true;
    }
    case REG_BINARY:
    case REG_NONE: {
        if (strData.size() % 2 != 0) {
            strError = "Bad " + RegTypeName(dwType) + " data '" + strData +
                       "'; give an even number of hex digits.";
            return false;
        }
        for (size_t i = 0; i < strData.size(); i += 2) {
            // Two digits make one byte, the high half first, so "0AFF" gives 0A FF. The even
            // length checked above guarantees that strData[i + 1] exists.
            int nHigh = HexDigit(strData[i]), nLow = HexDigit(strData[i + 1]);
            if (nHigh < 0 || nLow < 0) {
                strError =
                    "Bad " + RegTypeName(dwType) + " data '" + strData + "'; give hex digits only.";
                return false;
            }
            abData.push_back(static_cast<BYTE>(nHigh << 4 | nLow));
        }
        return true;
    }
    default:
        strError = "Unsupported type.";
        return false;
    }
}

} // namespace nivlor
