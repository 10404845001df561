// Message boxes and the program's modal dialogs, asked for by the core and
// answered by the GUI or by the console. Any thread may call; the call
// returns when the user has answered.
#pragma once

#include <string>

namespace nivlor {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MessageIcon { None, Stop, Exclamation, Information, Question };
// The button pressed, numbered as the Win32 IDOK ... IDNO.
enum class MessageResult { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

class IPrompts {
public:
    virtual ~IPrompts() = default;
    // bSystemModal: the box stays above every other window until answered.
    virtual MessageResult MessageBox(const std::string& text, const std::string& caption,
                                     MessageButtons buttons, MessageIcon icon,
                                     bool bSystemModal = false) = 0;
};

} // namespace nivlor
