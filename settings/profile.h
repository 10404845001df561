// The application profile: sections and values under HKEY_CURRENT_USER
// "Software\Orbanex\Nivlor". Every access opens the key, reads or writes one
// value and closes it again; nothing is cached, so any thread may call these.
#pragma once

#include <string>

namespace nivlor {

// The key under HKEY_CURRENT_USER that holds the sections.
inline constexpr const char* kProfileRoot = "Software\\Orbanex\\Nivlor";

// A missing section or value gives the default.
int GetProfileInt(const char* section, const char* entry, int nDefault);
// As GetProfileInt, with a value outside nMin..nMax giving the default too.
int GetProfileIntInRange(const char* section, const char* entry, int nDefault, int nMin, int nMax);
std::string GetProfileString(const char* section, const char* entry, const char* pszDefault = "");

// Stored as REG_DWORD. Returns false when the value could not be written.
bool WriteProfileInt(const char* section, const char* entry, int nValue);
// Stored as REG_SZ. A null value deletes the entry; a null entry deletes the
// whole section. Returns false when the change could not be made.
bool WriteProfileString(const char* section, const char* entry, const char* value);

} // namespace nivlor
