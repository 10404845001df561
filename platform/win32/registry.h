// The registry: a store of keys and values of our own in one SQLite database,
// reached through functions with the shapes of their Win32 namesakes.
//
// Key and value names are case-insensitive and case-preserving. Values
// enumerate in creation order (a rewritten value keeps its place), subkeys in
// name order. Every write is one transaction. Several processes may share the
// database file at once.
#pragma once

#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_types.h"

#include <string>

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

// Error numbers, as Win32 gives them: ERROR_SUCCESS; ERROR_FILE_NOT_FOUND
// for a missing key or value and for every use of a handle whose key has been
// deleted; ERROR_ACCESS_DENIED for a write through a handle opened without
// KEY_SET_VALUE (values) or KEY_CREATE_SUB_KEY (new keys), a read without
// KEY_QUERY_VALUE or KEY_ENUMERATE_SUB_KEYS, deleting a root, or a database
// file this user may not write; ERROR_INVALID_PARAMETER for a null, closed or
// unknown handle, an empty name inside a sub-key path ("a\\b", "\a", "a\")
// or a missing pointer that Win32 requires; ERROR_MORE_DATA; ERROR_NO_MORE_ITEMS.
// Failures of the database itself: 33 (ERROR_LOCK_VIOLATION) when another
// process kept it locked beyond the busy time-out of five seconds, 1015
// (ERROR_REGISTRY_CORRUPT) for a file that is no registry database or is
// another program's database, 1016 (ERROR_REGISTRY_IO_FAILED) for an I/O
// failure, 112 (ERROR_DISK_FULL), 3 (ERROR_PATH_NOT_FOUND) when the file's
// folder cannot be made or reached, 110 (ERROR_OPEN_FAILED) for a folder in
// the file's place. RegistryFailureText() says which, in words.
// A write that fails has changed nothing.
//
// The database is marked as the store's own (SQLite's application id). A
// database without the mark is taken, and marked, only when it is empty or
// holds nothing but the store's tables, as one made before the mark does.
//
// A key lies at most this many names below its root, as on Windows;
// RegCreateKeyEx refuses to make one deeper with ERROR_INVALID_PARAMETER.
inline constexpr int kMaxKeyDepth = 512;

// A handle's rights are those asked for (MAXIMUM_ALLOWED gives all); the
// predefined roots have every right. RegDeleteKey, as on Windows, does not
// look at the rights of the handle it is given.

// Points the process at a registry database file, closing the one in use.
// Without a call, the first registry call opens RegistryFilePath().
// Returns ERROR_SUCCESS or the error number of the failure.
LONG OpenRegistryStore(const std::string& path);

// $NIVLOR_REGISTRY, else $XDG_DATA_HOME/nivlor/registry.db, else
// ~/.local/share/nivlor/registry.db.
std::string RegistryFilePath();

// Closes the database in use; the next registry call opens RegistryFilePath().
void CloseRegistryStore();

// Why this thread's last registry call failed, in words naming the database
// file, where the error number alone does not say: the file could not be
// opened, made or written, is not a registry database or is another
// program's, its disk is full, or a key would lie deeper than kMaxKeyDepth.
// E.g. "the registry file /x/registry.db is a folder". Empty when that call
// succeeded or failed for a missing key or value, a handle or its rights.
// RegCloseKey and RegRollbackTransaction leave it as it was, so the reason
// of a failed batch outlasts its rollback.
std::string RegistryFailureText();

// Groups every registry write this thread makes until the commit into one
// transaction, so a batch (an import) lands whole or not at all. Other threads'
// and processes' writes wait meanwhile. Rollback undoes the writes since begin.
LONG RegBeginTransaction();
LONG RegCommitTransaction();
LONG RegRollbackTransaction();

// Runs this thread's registry reads until the end in one read transaction:
// one snapshot of the file and one round of its locking instead of one per
// call. Other threads' registry calls wait meanwhile, so nothing that waits
// on the user belongs inside. A write inside ends the snapshot; the reads
// after it each take their own again. Nests, and inside a transaction of
// RegBeginTransaction reads that one.
LONG RegBeginReadTransaction();
LONG RegEndReadTransaction();

// A mark of the registry file's content as this process reads it: two marks
// are equal only when nothing was written to the file in between, by this
// process or any other (a write undone counts as one), and the store was not
// opened again.
struct RegChangeStamp {
    unsigned m_nStore = 0;               // which opening of the store
    long long m_nOtherWrites = 0;        // other connections' commits, as SQLite counts them
    unsigned long long m_nOwnWrites = 0; // this connection's writes begun and ended
    bool operator==(const RegChangeStamp&) const = default;
};
// The store's mark now, so that a reader keeps what it read while the mark
// holds. Cheap: one prepared statement; outside a transaction it takes the
// file's read lock for that one step, as every read does.
LONG RegQueryChangeStamp(RegChangeStamp& stamp);

// Sub-key paths use "\" between names. A null or empty sub-key opens the key itself again.
LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD ulOptions, DWORD samDesired,
                  HKEY* phkResult);
// Opens the key, creating it and any missing parent on the way.
LONG RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD samDesired, HKEY* phkResult,
                    DWORD* lpdwDisposition);
LONG RegCloseKey(HKEY hKey);

// Buffer sizes are passed in and come back filled: names in characters without
// the terminator, data in bytes. A buffer too small gives ERROR_MORE_DATA with
// the needed size (for a name: its length without the terminator, so the
// buffer must hold one more); the end of an enumeration gives ERROR_NO_MORE_ITEMS.
// Data comes back exactly as it was stored: a REG_SZ set without its
// terminator is read back without one.
// Any out-pointer may be null where the Win32 function allows it.
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName, DWORD* lpType,
                  BYTE* lpData, DWORD* lpcbData);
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
