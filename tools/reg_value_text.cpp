/*
 * Turns registry values from raw bytes into reg.exe's text and back. One constant table pairs type
 * numbers with names for both lookups, and RegTypeFromName takes from it only the types that
 * EncodeAddData can build. FormatQueryData has no failure result: bytes that do not suit a number
 * type come out as hex. EncodeAddData can fail, and then gives its reason in strError.
 */
#include "tools/reg_value_text.h"

#include "platform/text/byte_reader.h"
#include "platform/text/hex_digit.h"

#include <cstdio>

namespace nivlor {

namespace {

struct TypeEntry {
    DWORD dwType;
    const char* pszName;
    // RegTypeName ignores this, so a type marked false still shows its name but cannot be chosen
    // by it. A type marked true needs a case in EncodeAddData, or an add ends in "Unsupported
    // type."
    bool bAddable;
};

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
        // HexDigit serves both bases, so the comparison with nBase is what refuses "1A" without
        // its 0x.
        if (d < 0 || d >= nBase)
            return false;
        n = n * nBase + d;
        // Tested after each digit, so n is at most 0xFFFFFFFF before the next multiplication and
        // cannot wrap in 64 bits, however long the text is.
        if (n > 0xFFFFFFFFull)
            return false;
    }
    dw = static_cast<DWORD>(n);
    return true;
}

} // namespace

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
        // Without a null, find gives npos and the whole view is kept. With one, the rest is
        // dropped: "ab", a null and "cd" show as "ab".
        return std::string(sv.substr(0, sv.find('\0')));
    }
    case REG_MULTI_SZ: {
        std::string_view sv(pch, abData.size());
        std::string str;
        bool bFirst = true;
        while (!sv.empty()) {
            size_t nEnd = sv.find('\0');
            std::string_view svItem = sv.substr(0, nEnd);
            // An empty item ends the list, so the bytes 61 00 62 00 00 give a\0b and anything
            // after them is not shown.
            if (svItem.empty())
                break;
            if (!bFirst)
                str += "\\0";
            str += svItem;
            bFirst = false;
            // The last item may lack its null. Going on would add 1 to npos, which wraps to 0, and
            // the loop would never end.
            if (nEnd == std::string_view::npos)
                break;
            sv.remove_prefix(nEnd + 1);
        }
        return str;
    }
    case REG_DWORD:
        if (abData.size() == 4) {
            const DWORD dw = CByteReader(abData).Le32();
            char sz[16];
            std::snprintf(sz, sizeof sz, "0x%x", dw);
            return sz;
        }
        break;
    case 11:
        if (abData.size() == 8) {
            const unsigned long long n = CByteReader(abData).Le64();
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
        // The text a\0b becomes 61 00 62 00 00, a closing separator as in a\0 adds no item, and
        // empty text leaves the final null alone. Each pass that goes on removes an item and its
        // separator, so nGuard is only an upper bound.
        for (size_t nGuard = 0; !sv.empty() && nGuard <= strData.size(); ++nGuard) {
            size_t nSep = sv.find("\\0");
            std::string_view svItem = sv.substr(0, nSep);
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
        abData.push_back(0);
        return true;
    }
    case REG_DWORD: {
        DWORD dw = 0;
        if (bGiven && !ParseDword(strData, dw)) {
            strError = "Bad REG_DWORD data '" + strData + "'; give a number, decimal or 0x hex.";
            return false;
        }
        // Lowest byte first, as Le32 reads it back: 0x12345678 is stored as 78 56 34 12. When no
        // data was given dw is still 0, which makes four zero bytes.
        abData = {BYTE(dw), BYTE(dw >> 8), BYTE(dw >> 16), BYTE(dw >> 24)};
        return true;
    }
    case REG_BINARY:
    case REG_NONE: {
        // The even length keeps strData[i + 1] in range below. Empty text passes and gives no
        // bytes.
        if (strData.size() % 2 != 0) {
            strError = "Bad " + RegTypeName(dwType) + " data '" + strData +
                       "'; give an even number of hex digits.";
            return false;
        }
        for (size_t i = 0; i < strData.size(); i += 2) {
            int nHigh = HexDigit(strData[i]), nLow = HexDigit(strData[i + 1]);
            // abData may already hold the pairs before the bad one, so its contents count only
            // when true is returned.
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
