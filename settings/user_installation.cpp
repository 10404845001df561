/*
 * Recognises a program started from its installed place and lays out a work folder for a user who
 * has none. SetUpUserInstallation runs the steps in order; a helper that fails returns false with
 * its reason in strError, which Fail then shows. Files, links and a watch list that are there
 * already are passed over, so the steps can be run again. The stored location is both the first
 * thing tested and the last thing written, which makes it the mark of a finished set-up.
 */
#include "settings/user_installation.h"

#include "platform/win32/reg_file_import.h"
#include "platform/win32/registry_key.h"
#include "platform/files/user_data_folder.h"
#include "platform/files/whole_file.h"
#include "settings/profile.h"
#include "settings/settings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace nivlor {

namespace {

namespace fs = std::filesystem;

// FindInstalledProgram compares the running program with the first name, so the console program
// must stay at index 0.
constexpr const char* kProgramNames[] = {"nivlor", "nivlor-reg", "nivlor-sig"};

// The result is false in every case, so a caller can report and give up in one return statement.
bool Fail(IPrompts& prompts, const std::string& strWhat) {
    prompts.MessageBox("Cannot set up the work folder: " + strWhat, kAppName, MessageButtons::Ok,
                       MessageIcon::Stop);
    return false;
}

// A key that exists but cannot be opened for reading counts as missing too.
bool KeyExists(HKEY hRoot, const char* pszKey) {
    CRegKeyHandle hKey;
    return hKey.Open(hRoot, pszKey, KEY_READ) == ERROR_SUCCESS;
}

// The data files, recursively; what is there already stays as it is.
bool CopyDataFiles(const fs::path& source, const fs::path& target, std::string& strError) {
    std::error_code error;
    fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::skip_existing, error);
    if (error) {
        strError = "copying " + source.string() + " to " + target.string() + ": " + error.message();
        return false;
    }
    return true;
}

// The start-up entry and the command line name programs in the work folder.
bool LinkPrograms(const fs::path& programFolder, const fs::path& target, std::string& strError) {
    for (const char* pszName : kProgramNames) {
        const fs::path link = target / pszName;
        std::error_code error;
        // The link itself is looked at, not its target, so a dangling link also counts as present
        // and is kept. The error set here is not tested; create_symlink overwrites it.
        if (fs::symlink_status(link, error).type() != fs::file_type::not_found)
            continue;
        fs::create_symlink(programFolder / pszName, link, error);
        if (error) {
            strError = "linking " + link.string() + ": " + error.message();
            return false;
        }
    }
    return true;
}

bool ImportWatchList(const fs::path& file, std::string& strError) {
    std::error_code error;
    // A user's own list is not overwritten, and a data folder without the file is no failure; both
    // end the step with success.
    if (!fs::exists(file, error) || KeyExists(HKEY_CURRENT_USER, kRegistryMonitorKey))
        return true;
    const WholeFile watchList = ReadWholeFile(file.string());
    if (!watchList.Succeeded()) {
        strError = "reading " + file.string() + ": " + std::strerror(watchList.m_nErrno);
        return false;
    }
    if (!ImportRegFileText(watchList.m_strBytes, strError)) {
        strError = file.string() + ": " + strError;
        return false;
    }
    return true;
}

// Windows always has the keys a watch list names; each one that is missing is
// made, so that every location loads.
bool MakeWatchedKeys(std::string& strError) {
    CRegKeyHandle watchList;
    if (watchList.Open(HKEY_CURRENT_USER, kRegistryMonitorKey, KEY_READ) != ERROR_SUCCESS)
        return true;
    std::vector<RegValue> aValues;
    LONG rc = ReadValues(watchList.Get(), aValues);
    for (const RegValue& value : aValues) {
        const std::string_view svName = value.m_strName;
        // The ending of the value's name tells whether its data names a registry place; entries of
        // other kinds are skipped.
        const bool bRegistry = svName.ends_with(";REG_VAL") || svName.ends_with(";REG_KEY");
        std::string strData(value.m_abData.begin(), value.m_abData.end());
        // The data is cut at its first zero byte; without one, find returns npos and the whole
        // text stays. The cut at ";" below works the same way, so "K\S;V" gives "K\S" and "K\S"
        // stays whole.
        strData = strData.substr(0, strData.find('\0'));
        RegKeyName key;
        // REG_KEY data ends with ";" and the name of the value read in each subkey.
        if (!bRegistry || !ParseKeyName(strData.substr(0, strData.find(';')), key))
            continue;
        CRegKeyHandle hKey;
        rc = hKey.Create(key, KEY_ALL_ACCESS);
        // The first key that cannot be made ends the loop, and rc carries its error number into
        // the message.
        if (rc != ERROR_SUCCESS)
            break;
    }
    if (rc != ERROR_SUCCESS) {
        strError = "the keys of the watch list: " + WithErrorNumber(RegistryFailureText(), rc);
        return false;
    }
    return true;
}

} // namespace

std::optional<InstalledProgram> FindInstalledProgram() {
    std::error_code error;
    // The kernel gives the resolved file here, so a start through one of the links in the work
    // folder still yields the installed path.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    // The console program, or the desktop program it started in its place.
    if (error || (self != fs::path(NIVLOR_INSTALLED_PROGRAM_FOLDER) / kProgramNames[0] &&
                  self != fs::path(NIVLOR_INSTALLED_DESKTOP_PROGRAM)))
        return std::nullopt;
    return InstalledProgram{NIVLOR_INSTALLED_DATA_FOLDER, NIVLOR_INSTALLED_PROGRAM_FOLDER};
}

std::string DefaultUserWorkFolder() {
    const std::string strData = UserDataFolder();
    // An empty data folder is passed on as empty; otherwise the result would be "/nivlor/program"
    // in the root folder.
    return strData.empty() ? std::string() : strData + "/nivlor/program";
}

bool SetUpUserInstallation(const InstalledProgram& program, const std::string& strWorkFolder,
                           IPrompts& prompts) {
    // Any stored text counts as a finished set-up: whether the folder exists is not looked at, and
    // strWorkFolder is then ignored.
    if (!GetProfileString(kSectionSettings, kKeyLocation, kDefaultLocation).empty())
        return true;
    if (strWorkFolder.empty())
        return Fail(prompts, "this user has no home folder");
    const fs::path target(strWorkFolder);
    std::error_code error;
    fs::create_directories(target, error);
    // The error is tested rather than the return value, which is false also when the folder
    // already exists.
    if (error)
        return Fail(prompts, "making " + strWorkFolder + ": " + error.message());
    std::string strError;
    // The first failure skips the remaining steps. The import must precede MakeWatchedKeys, which
    // reads the list back from the registry.
    if (!CopyDataFiles(program.m_strDataFolder, target, strError) ||
        !LinkPrograms(program.m_strProgramFolder, target, strError) ||
        !ImportWatchList(fs::path(program.m_strDataFolder) / kDefaultWatchListFile, strError) ||
        !MakeWatchedKeys(strError))
        return Fail(prompts, strError);
    // The start-up entry is written under this key; Windows always has it.
    CRegKeyHandle hRun;
    // SetRunValue only opens this key and returns quietly when it is missing, so without this step
    // the start-up value would not be written.
    LONG rc = hRun.Create(HKEY_LOCAL_MACHINE, kRunKey, KEY_ALL_ACCESS);
    if (rc != ERROR_SUCCESS)
        return Fail(prompts, "the key HKEY_LOCAL_MACHINE\\" + std::string(kRunKey) + ": " +
                                 WithErrorNumber(RegistryFailureText(), rc));
    if (!WriteProfileString(kSectionSettings, kKeyLocation, strWorkFolder.c_str())) {
        // The reason can be empty; the message then ends without a colon.
        const std::string strReason = RegistryFailureText();
        return Fail(prompts, "writing \"Settings\" \"Location\"" +
                                 (strReason.empty() ? std::string() : ": " + strReason));
    }
    return true;
}

} // namespace nivlor
