// Following a hyperlink: ask the desktop to open the target; when that
// fails, start the program registered for ".htm" with the target; when that
// fails too, give the reason in the words of the shell's result numbers.
#pragma once

#include <functional>
#include <string>

namespace nivlor {

// The reason shown after "Can't open link:\n\n" for a shell result of 32 or below.
std::string LinkFailureReason(int nResult);

// The command line of a registered open command cut before its first "%1"
// that stands in double quotes (the cut falls before the opening quote), or
// else before its first bare "%1" (else whole), then a space and the target.
std::string OpenCommandForTarget(const std::string& strCommand, const std::string& strTarget);

// The open command registered for ".htm" in HKEY_CLASSES_ROOT: the default
// value of ".htm" names a class whose "shell\open\command" default value is
// the command line. Empty when any part is missing.
std::string RegisteredHtmOpenCommand();

// The two ways of opening, each giving a shell result: above 32 is success.
struct LinkOpeners {
    std::function<int(const std::string& strTarget)> m_fnShellOpen;
    std::function<int(const std::string& strCommandLine)> m_fnStartCommand;
    std::function<std::string()> m_fnRegisteredCommand = RegisteredHtmOpenCommand;
};

// True when the target was opened; otherwise strMessage is "Can't open
// link:\n\n" and the reason for the last result.
bool FollowLink(const std::string& strTarget, const LinkOpeners& openers, std::string& strMessage);

} // namespace nivlor
