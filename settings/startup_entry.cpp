/*
 * Turns the start at log-on on or off in two places: a registry value and a desktop autostart
 * file. SetStartupEntry works out the program's path once and hands it to both writers, which do
 * not depend on each other, so a failure in one does not stop the other. The path follows the
 * current directory at the moment of the call, so the work folder must be entered before the entry
 * is turned on.
 */
#include "settings/startup_entry.h"

#include "platform/files/atomic_file.h"
#include "platform/win32/registry_key.h"
#include "platform/files/user_data_folder.h"
#include "settings/settings.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace nivlor {
namespace {

void SetRunValue(bool bOn, const std::string& strProgram) {
    CRegKeyHandle hKey;
    if (hKey.Open(HKEY_LOCAL_MACHINE, kRunKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return;
    if (bOn) {
        // An empty path leaves an earlier value in place. The size counts the terminating zero, as
        // REG_SZ data requires: "/w/nivlor" has 9 characters and is stored as 10 bytes.
        if (!strProgram.empty())
            RegSetValueEx(hKey.Get(), kAppName, REG_SZ,
                          reinterpret_cast<const BYTE*>(strProgram.c_str()),
                          static_cast<DWORD>(strProgram.size() + 1));
    } else {
        RegDeleteValue(hKey.Get(), kAppName);
    }
}

void SetAutostartFile(bool bOn, const std::string& strProgram) {
    const std::string strPath = GetAutostartFilePath();
    if (strPath.empty())
        return;
    // Removal comes before the test for an empty program, because SetStartupEntry passes an empty
    // one when turning off.
    if (!bOn) {
        unlink(strPath.c_str());
        return;
    }
    if (strProgram.empty())
        return;
    // An error here is dropped: without the folder the write below cannot succeed either.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path(), ignored);
    WriteFileAtomically(strPath, MakeAutostartFileText(strProgram));
}

} // namespace

std::string GetStartupProgramPath() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error)
        return {};
    std::string strPath = folder.string();
    // The root folder already ends in a slash, so "/" gives "/nivlor" and not "//nivlor".
    if (strPath.empty() || strPath.back() != '/')
        strPath += '/';
    return strPath + kProgramFileName;
}

std::string GetAutostartFilePath() {
    std::string strConfig;
    const char* pszConfig = std::getenv("XDG_CONFIG_HOME");
    // A relative value is invalid and ignored, as the base directory rules say.
    if (pszConfig && pszConfig[0] == '/') {
        strConfig = pszConfig;
    } else {
        const std::string strHome = HomeFolder();
        if (strHome.empty())
            return {};
        strConfig = strHome + "/.config";
    }
    return strConfig + "/autostart/nivlor.desktop";
}

std::string MakeAutostartFileText(const std::string& strProgram) {
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=") +
           kAppName +
           "\n"
           "Comment=Back Orifice and NetBus protection\n"
           "Exec=" +
           MakeDesktopExecValue(strProgram) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string MakeDesktopExecValue(const std::string& strProgram) {
    // First the argument is quoted: inside double quotes '"', '`', '$' and '\'
    // take a backslash. A literal '%' is written "%%" so it is not a field code.
    std::string strQuoted = "\"";
    for (const char c : strProgram) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            strQuoted += '\\';
        if (c == '%')
            strQuoted += '%';
        strQuoted += c;
    }
    strQuoted += '"';
    // Then the whole value is escaped as a string value of the file, which
    // readers undo before they split the arguments.
    std::string strValue;
    // The order of the two passes matters: /a$b leaves the first as "/a\$b" and this one as
    // "/a\\$b", so undoing the string escape gives back the quoted form.
    for (const char c : strQuoted) {
        switch (c) {
        case '\\':
            strValue += "\\\\";
            break;
        case '\n':
            strValue += "\\n";
            break;
        case '\t':
            strValue += "\\t";
            break;
        case '\r':
            strValue += "\\r";
            break;
        default:
            strValue += c;
            break;
        }
    }
    return strValue;
}

void SetStartupEntry(bool bOn) {
    // Turning off needs no path, so it works even when the current directory cannot be read.
    const std::string strProgram = bOn ? GetStartupProgramPath() : std::string();
    SetRunValue(bOn, strProgram);
    SetAutostartFile(bOn, strProgram);
}

} // namespace nivlor
