/*
 * Moves the General page's settings between the profile and a GeneralOptions value. Loading fills
 * in a default for whatever is not stored, so the caller gets complete values; saving writes them
 * back and passes the start-up choice on to SetStartupEntry(). A default sound path is built from
 * the current directory at load time, and a later save stores it as an ordinary path.
 */
#include "app/shell/general_options.h"

#include "settings/profile.h"
#include "settings/settings.h"
#include "settings/startup_entry.h"

#include <filesystem>
#include <system_error>

namespace nivlor {

namespace {

std::string CurrentDirectory() {
    // The error_code overload reports a failure instead of throwing; the folder is then empty and
    // a default sound path is the tail alone.
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

std::string SoundOrDefault(const char* pszKey, const char* pszTail) {
    std::string strPath = GetProfileString(kSectionSettings, pszKey);
    // No separator is put between the two parts, so the tail has to begin with its own.
    return strPath.empty() ? CurrentDirectory() + pszTail : strPath;
}

bool ReadFlag(const char* pszKey, int nDefault) {
    return GetProfileInt(kSectionSettings, pszKey, nDefault) != 0;
}

} // namespace

GeneralOptions LoadGeneralOptions() {
    GeneralOptions options;
    options.m_strWarningSound = SoundOrDefault(kKeyWarningSound, kDefaultWarningSoundTail);
    options.m_strInfectedSound = SoundOrDefault(kKeyInfectedSound, kDefaultInfectedSoundTail);
    options.m_bPlayWarning = ReadFlag(kKeyPlayWarning, kDefaultPlayWarning);
    options.m_bPlayInfected = ReadFlag(kKeyPlayInfected, kDefaultPlayInfected);
    options.m_bRunMinimized = ReadFlag(kKeyRunMinimized, kDefaultRunMinimizedGeneralPage);
    options.m_bRunAtStartUp = ReadFlag(kKeyRunAtStartUp, kDefaultRunAtStartUp);
    return options;
}

void SaveGeneralOptions(const GeneralOptions& options) {
    WriteProfileInt(kSectionSettings, kKeyRunMinimized, options.m_bRunMinimized ? 1 : 0);
    WriteProfileInt(kSectionSettings, kKeyRunAtStartUp, options.m_bRunAtStartUp ? 1 : 0);
    WriteProfileString(kSectionSettings, kKeyWarningSound, options.m_strWarningSound.c_str());
    WriteProfileString(kSectionSettings, kKeyInfectedSound, options.m_strInfectedSound.c_str());
    WriteProfileInt(kSectionSettings, kKeyPlayWarning, options.m_bPlayWarning ? 1 : 0);
    WriteProfileInt(kSectionSettings, kKeyPlayInfected, options.m_bPlayInfected ? 1 : 0);
    SetStartupEntry(options.m_bRunAtStartUp);
}

} // namespace nivlor
