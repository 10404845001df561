/*
 * Opens a link in up to two attempts and words the failure if neither works. FollowLink() drives
 * the attempts through the callbacks in LinkOpeners, whose results share one scale, so a single
 * limit and a single table of reasons serve both. The registry is read just for the second
 * attempt, where RegisteredHtmOpenCommand() finds the command and OpenCommandForTarget() fits the
 * target into it.
 */
#include "app/shell/link_opening.h"

#include "platform/win32/registry.h"
#include "platform/win32/registry_key.h"

#include <cstdio>

namespace nivlor {

namespace {

constexpr int kLastFailureResult = 32;

struct FailureReason {
    int m_nResult;
    const char* m_pszReason;
};

constexpr FailureReason kFailureReasons[] = {
    {0, "The operating system is out\nof memory or resources."},
    {2, "The specified file was not found."},
    {3, "The specified path was not found."},
    {5, "The operating system denied\naccess to the specified file."},
    {8, "There was not enough memory to complete the operation."},
    {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {26, "A sharing violation occurred. "},
    {27, "The filename association is\nincomplete or invalid."},
    {28, "The DDE transaction could not\nbe completed because the request timed out."},
    {29, "The DDE transaction failed."},
    {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
         "being processed."},
    {31, "There is no application associated\nwith the given filename extension."},
    {32, "The specified dynamic-link library was not found."},
};

std::string DefaultValueOf(const std::string& strSubKey) {
    CRegKeyHandle key;
    // A key that can't be opened gives an empty text, which the callers take as "not registered".
    if (key.Open(HKEY_CLASSES_ROOT, strSubKey, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return "";
    return ReadRegString(key.Get(), "");
}

} // namespace

std::string LinkFailureReason(int nResult) {
    for (const FailureReason& reason : kFailureReasons)
        if (reason.m_nResult == nResult)
            return reason.m_pszReason;
    // The fixed words take 26 characters and an int at most 11, so the buffer holds any result.
    char szText[64];
    std::snprintf(szText, sizeof szText, "Unknown Error (%d) occurred.", nResult);
    return szText;
}

std::string OpenCommandForTarget(const std::string& strCommand, const std::string& strTarget) {
    // Whatever follows the placeholder is dropped: viewer.exe "%1" /x with a.htm becomes
    // viewer.exe, two spaces and a.htm, as the space before the quote stays. With no placeholder
    // nCut is npos, and substr() then returns the whole command.
    std::size_t nCut = strCommand.find("\"%1\"");
    if (nCut == std::string::npos)
        nCut = strCommand.find("%1");
    return strCommand.substr(0, nCut) + " " + strTarget;
}

std::string RegisteredHtmOpenCommand() {
    const std::string strClass = DefaultValueOf(".htm");
    if (strClass.empty())
        return "";
    return DefaultValueOf(strClass + "\\shell\\open\\command");
}

bool FollowLink(const std::string& strTarget, const LinkOpeners& openers, std::string& strMessage) {
    // Both m_fnShellOpen and m_fnStartCommand need to be set by the caller; calling an empty
    // std::function throws.
    int nResult = openers.m_fnShellOpen(strTarget);
    if (nResult <= kLastFailureResult) {
        const std::string strCommand = openers.m_fnRegisteredCommand();
        // Without a registered command the first result stands, so a 31 is reported as a missing
        // association. Once a command has been tried, its result replaces the first.
        if (!strCommand.empty())
            nResult = openers.m_fnStartCommand(OpenCommandForTarget(strCommand, strTarget));
    }
    if (nResult <= kLastFailureResult) {
        strMessage = "Can't open link:\n\n" + LinkFailureReason(nResult);
        return false;
    }
    return true;
}

} // namespace nivlor
