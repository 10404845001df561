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

// The buttons of the two alert dialogs; closing a dialog or Escape gives the last.
enum class AlertDialogAnswer { Disconnect, Continue };
enum class DisinfectDialogAnswer { Disinfect, Disconnect, Cancel };

class IPrompts {
public:
    virtual ~IPrompts() = default;
    // bSystemModal: the box stays above every other window until answered.
    virtual MessageResult MessageBox(const std::string& text, const std::string& caption,
                                     MessageButtons buttons, MessageIcon icon,
                                     bool bSystemModal = false) = 0;

    // The windows of CAlertDialog and CDisinfectDialog: system-modal, caption
    // "Nivlor Alert", the alarm picture and the text; the first button is the
    // default. They only say which button was pressed: what a button does is
    // the dialog classes' (disinfect/alert_dialogs.h).
    virtual AlertDialogAnswer RunAlertDialog(const std::string& text) = 0;
    virtual DisinfectDialogAnswer RunDisinfectDialog(const std::string& text) = 0;
};

} // namespace nivlor
