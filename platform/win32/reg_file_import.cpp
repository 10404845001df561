/*
 * Turns parsed .reg sections into registry calls and wraps them in one transaction. The text is
 * parsed first, then the sections are applied in file order, so a later section sees what earlier
 * ones made or deleted. The first failure stops the work, and its message is built from the
 * store's reason for this thread plus the error number.
 */
#include "platform/win32/reg_file_import.h"

#include "platform/win32/registry_key.h"

namespace nivlor {

std::string WithErrorNumber(const std::string& strWords, LONG rc) {
    const std::string strNumber = "error #" + std::to_string(rc);
    return strWords.empty() ? strNumber : strWords + " (" + strNumber + ")";
}

bool ApplyRegFileSections(const std::vector<RegFileSection>& aSections, std::string& strError) {
    // An empty vector's data() may be null, so empty data is passed as this byte with size 0.
    static const BYTE kNoData = 0;
    for (const RegFileSection& section : aSections) {
        LONG rc = ERROR_SUCCESS;
        if (section.m_bDelete) {
            // Takes the whole tree below the key; a key already absent counts as deleted.
            rc = RegDeleteKey(section.m_key.m_hRoot, section.m_key.m_strSubKey.c_str());
            if (rc == ERROR_FILE_NOT_FOUND)
                rc = ERROR_SUCCESS;
        } else {
            CRegKeyHandle hKey;
            rc = hKey.Create(section.m_key, KEY_ALL_ACCESS);
            if (rc != ERROR_SUCCESS) {
                strError = "line " + std::to_string(section.m_nLine) + ": cannot create the key " +
                           ShownKeyName(section.m_key.FullName()) + ": " +
                           WithErrorNumber(RegistryFailureText(), rc);
                return false;
            }
            for (const RegFileValue& value : section.m_aValues) {
                const RegValue& v = value.m_value;
                if (value.m_bDelete) {
                    // A missing value undoes only its own savepoint, so the rest of the batch
                    // stands.
                    rc = RegDeleteValue(hKey.Get(), v.m_strName.c_str());
                    if (rc == ERROR_FILE_NOT_FOUND)
                        rc = ERROR_SUCCESS;
                } else {
                    rc = RegSetValueEx(hKey.Get(), v.m_strName.c_str(), v.m_dwType,
                                       v.m_abData.empty() ? &kNoData : v.m_abData.data(),
                                       static_cast<DWORD>(v.m_abData.size()));
                }
                if (rc != ERROR_SUCCESS) {
                    strError =
                        "line " + std::to_string(value.m_nLine) +
                        ": cannot write the value: " + WithErrorNumber(RegistryFailureText(), rc);
                    return false;
                }
            }
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            strError = "line " + std::to_string(section.m_nLine) + ": cannot delete the key " +
                       ShownKeyName(section.m_key.FullName()) + ": " +
                       WithErrorNumber(RegistryFailureText(), rc);
            return false;
        }
    }
    return true;
}

bool ImportRegFileText(std::string_view svFile, std::string& strError) {
    std::vector<RegFileSection> aSections;
    if (!ParseRegFile(svFile, aSections, strError))
        return false;
    // Holds the store's mutex until commit or rollback, so every return below must come after one
    // of them. Parsing beforehand keeps a malformed file from taking the write lock.
    LONG rc = RegBeginTransaction();
    if (rc != ERROR_SUCCESS) {
        strError = WithErrorNumber(RegistryFailureText(), rc);
        return false;
    }
    if (!ApplyRegFileSections(aSections, strError)) {
        RegRollbackTransaction();
        return false;
    }
    // A failed commit has already rolled back and released the mutex, so no rollback follows.
    rc = RegCommitTransaction();
    if (rc != ERROR_SUCCESS) {
        strError = WithErrorNumber(RegistryFailureText(), rc);
        return false;
    }
    return true;
}

} // namespace nivlor
