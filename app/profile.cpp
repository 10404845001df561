// Placeholder until the profile lands: every reader gets its default.
#include "app/profile.h"

namespace nivlor {

int GetProfileInt(const char*, const char*, int nDefault) { return nDefault; }
std::string GetProfileString(const char*, const char*, const char* pszDefault) {
    return pszDefault ? pszDefault : "";
}
bool WriteProfileInt(const char*, const char*, int) { return false; }
bool WriteProfileString(const char*, const char*, const char*) { return false; }

} // namespace nivlor
