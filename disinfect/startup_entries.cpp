// The start-up values of a trojan: found by its file name in the data of the
// values under the machine's RunServices and Run and the user's Run, and deleted.
#include "disinfect/signature_file.h"
#include "platform/win32/registry_key.h"
#include "platform/text/text_blanks.h"
#include "settings/settings.h"

#include <string_view>
#include <utility>

namespace nivlor {

namespace {

constexpr const char* kNetBusServerKey = "Software\\Net Solutions\\NetBus Server";
// A key holds far fewer values; the walk ends here whatever the store says.
constexpr DWORD kMaxValuesPerKey = 1u << 20;

bool EqualsNoCaseAt(std::string_view svText, std::size_t nAt, std::string_view svName) {
    return EqualsNoCase(svText.substr(nAt, svName.size()), svName);
}

// Whether the data starts the file: its name stands at the start or after a
// folder separator, and ends the data or is followed by a blank or a quote,
// so that "x" matches neither "/usr/bin/xterm" nor "/opt/ax".
bool StartsFile(std::string_view svData, std::string_view svFileName) {
    svData = svData.substr(0, svData.find('\0'));
    if (svFileName.empty() || svData.size() < svFileName.size())
        return false;
    for (std::size_t nAt = 0; nAt + svFileName.size() <= svData.size(); ++nAt) {
        const bool bStarts = nAt == 0 || svData[nAt - 1] == '\\' || svData[nAt - 1] == '/';
        const std::size_t nEnd = nAt + svFileName.size();
        const bool bEnds = nEnd == svData.size() || IsBlank(svData[nEnd]) || svData[nEnd] == '"';
        if (bStarts && bEnds && EqualsNoCaseAt(svData, nAt, svFileName))
            return true;
    }
    return false;
}

// Deletes the values of the open key that start the file. A deleted value's
// place is taken by the next, so the index moves on only past a value kept.
bool DeleteValuesStarting(HKEY hKey, std::string_view svFileName) {
    DWORD dwIndex = 0;
    for (DWORD nSeen = 0; nSeen < kMaxValuesPerKey; ++nSeen) {
        RegValue value;
        const LONG rc = ReadValueAt(hKey, dwIndex, value);
        if (rc == ERROR_NO_MORE_ITEMS)
            return true;
        if (rc != ERROR_SUCCESS)
            return false;
        const std::string_view svData(reinterpret_cast<const char*>(value.m_abData.data()),
                                      value.m_abData.size());
        if (!StartsFile(svData, svFileName))
            ++dwIndex;
        else if (RegDeleteValue(hKey, value.m_strName.c_str()) != ERROR_SUCCESS)
            return false;
    }
    return true;
}

} // namespace

bool CSignatureFile::RemoveStartupEntries(const std::string& strPath, std::int32_t nKind) {
    const std::string strFileName = SplitFileName(strPath).m_strFileName;
    // The user's Run key starts the trojan at log-on as well as the machine's.
    const std::pair<HKEY, const char*> aKeys[] = {
        {HKEY_LOCAL_MACHINE, kRunServicesKey},
        {HKEY_LOCAL_MACHINE, kRunKey},
        {HKEY_CURRENT_USER, kRunKey},
    };
    for (const auto& [hRoot, pszKey] : aKeys) {
        CRegKeyHandle key;
        const LONG rc = key.Open(hRoot, pszKey, KEY_ALL_ACCESS);
        // A key that is not there starts nothing; the other is still looked at.
        if (rc == ERROR_FILE_NOT_FOUND)
            continue;
        if (rc != ERROR_SUCCESS || !DeleteValuesStarting(key.Get(), strFileName))
            return false;
    }
    if (nKind == kKindNetBus2Pro)
        return RegDeleteKey(HKEY_LOCAL_MACHINE, kNetBusServerKey) == ERROR_SUCCESS;
    return true;
}

} // namespace nivlor
