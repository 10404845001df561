// The registry: a store of keys and values of our own in one SQLite database,
// reached through functions with the shapes of their Win32 namesakes.
//
// Key and value names are case-insensitive and case-preserving. Values
// enumerate in creation order (a rewritten value keeps its place), subkeys in
// name order. Every write is one transaction. Several processes may share the
// database file at once.
#pragma once

#include <string>

#include "platform/win32_types.h"

namespace nivlor {

struct RegKey;
using HKEY = RegKey*;

// The six predefined roots; they are never closed.
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;
extern const HKEY HKEY_USERS;
extern const HKEY HKEY_CURRENT_CONFIG;
extern const HKEY HKEY_DYN_DATA;

// Value types. Types without a constant here are stored as bytes with their number.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

// Access rights.
inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

// Dispositions returned by RegCreateKeyEx.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Points the process at a registry database file, closing the one in use.
// Without a call, the first registry call opens RegistryFilePath().
// Returns ERROR_SUCCESS or the error number of the failure.
LONG OpenRegistryStore(const std::string& path);

// $NIVLOR_REGISTRY, else $XDG_DATA_HOME/nivlor/registry.db, else
// ~/.local/share/nivlor/registry.db.
std::string RegistryFilePath();

// Closes the database in use; the next registry call opens RegistryFilePath().
void CloseRegistryStore();

// Groups every registry write this thread makes until the commit into one
// transaction, so a batch (an import) lands whole or not at all. Other threads'
// and processes' writes wait meanwhile. Rollback undoes the writes since begin.
LONG RegBeginTransaction();
LONG RegCommitTransaction();
LONG RegRollbackTransaction();

// Sub-key paths use "\" between names. A null or empty sub-key opens the key itself again.
LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD ulOptions, DWORD samDesired,
                  HKEY* phkResult);
// Opens the key, creating it and any missing parent on the way.
LONG RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD samDesired, HKEY* phkResult,
                    DWORD* lpdwDisposition);
LONG RegCloseKey(HKEY hKey);

// Buffer sizes are passed in and come back filled: names in characters without
// the terminator, data in bytes. A buffer too small gives ERROR_MORE_DATA with
// the needed size; the end of an enumeration gives ERROR_NO_MORE_ITEMS.
// Any out-pointer may be null where the Win32 function allows it.
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName,
                  DWORD* lpType, BYTE* lpData, DWORD* lpcbData);
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName);
// A null or empty value name is the key's default value.
LONG RegQueryValueEx(HKEY hKey, const char* lpValueName, DWORD* lpType, BYTE* lpData,
                     DWORD* lpcbData);
LONG RegSetValueEx(HKEY hKey, const char* lpValueName, DWORD dwType, const BYTE* lpData,
                   DWORD cbData);
LONG RegDeleteValue(HKEY hKey, const char* lpValueName);
// Deletes the key with all its subkeys and values, as on Windows 95/98.
LONG RegDeleteKey(HKEY hKey, const char* lpSubKey);
LONG RegQueryInfoKey(HKEY hKey, DWORD* lpcSubKeys, DWORD* lpcchMaxSubKeyLen, DWORD* lpcValues,
                     DWORD* lpcchMaxValueNameLen, DWORD* lpcbMaxValueLen);

} // namespace nivlor
