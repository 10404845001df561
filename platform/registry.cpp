// Placeholder until the SQLite store lands: every key is missing.
#include "platform/registry.h"

#include <cstdlib>

namespace nivlor {

// The roots are fixed numbers cast to pointers, distinct from one another. They serve as handles
// to compare and pass on and point at no RegKey, so they must not be dereferenced.
const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(0x80000000u);
const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(0x80000001u);
const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(0x80000002u);
const HKEY HKEY_USERS = reinterpret_cast<HKEY>(0x80000003u);
const HKEY HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(0x80000005u);
const HKEY HKEY_DYN_DATA = reinterpret_cast<HKEY>(0x80000006u);

LONG OpenRegistryStore(const std::string&) { return ERROR_SUCCESS; }
std::string RegistryFilePath() { return {}; }
void CloseRegistryStore() {}
// Begin, commit and rollback report success and keep no state, so their order has no effect here.
LONG RegBeginTransaction() { return ERROR_SUCCESS; }
LONG RegCommitTransaction() { return ERROR_SUCCESS; }
LONG RegRollbackTransaction() { return ERROR_SUCCESS; }
// The result handle is not written, so a caller must check the return value before using it.
LONG RegOpenKeyEx(HKEY, const char*, DWORD, DWORD, HKEY*) { return ERROR_FILE_NOT_FOUND; }
LONG RegCreateKeyEx(HKEY, const char*, DWORD, HKEY*, DWORD*) { return ERROR_ACCESS_DENIED; }
LONG RegCloseKey(HKEY) { return ERROR_SUCCESS; }
// Both enumerations end at whatever index is asked for, including 0, and leave the buffers and
// sizes as they were.
LONG RegEnumValue(HKEY, DWORD, char*, DWORD*, DWORD*, BYTE*, DWORD*) { return ERROR_NO_MORE_ITEMS; }
LONG RegEnumKeyEx(HKEY, DWORD, char*, DWORD*) { return ERROR_NO_MORE_ITEMS; }
LONG RegQueryValueEx(HKEY, const char*, DWORD*, BYTE*, DWORD*) { return ERROR_FILE_NOT_FOUND; }
LONG RegSetValueEx(HKEY, const char*, DWORD, const BYTE*, DWORD) { return ERROR_ACCESS_DENIED; }
LONG RegDeleteValue(HKEY, const char*) { return ERROR_FILE_NOT_FOUND; }
LONG RegDeleteKey(HKEY, const char*) { return ERROR_FILE_NOT_FOUND; }
LONG RegQueryInfoKey(HKEY, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*) { return ERROR_FILE_NOT_FOUND; }

} // namespace nivlor
