// The windows of the two alert dialogs: caption "Nivlor Alert", the alarm
// picture, the message and their buttons, laid out as their templates, always
// on top and modal for the whole program. Enter presses the default button;
// Escape and closing give 2. Each button ends the window with its number;
// what a button does is CAlertDialog's and CDisinfectDialog's.
#pragma once

#include <QDialog>
#include <string>

namespace nivlor {

inline constexpr int IDC_ALERT_TEXT = 1026;
inline constexpr int IDC_DISINFECT_TEXT = 1032;
inline constexpr int IDB_ALARM = 132;
// Disconnect of the Disinfect dialog.
inline constexpr int IDC_DISINFECT_DISCONNECT = 3;

// Disconnect (1, default) or Continue (2); no system menu.
class CAlertDialogWindow : public QDialog {
    Q_OBJECT

public:
    explicit CAlertDialogWindow(const std::string& strMessage, QWidget* pParent = nullptr);
};

// Disinfect (1, default), Disconnect (3) or Cancel (2).
class CDisinfectDialogWindow : public QDialog {
    Q_OBJECT

public:
    explicit CDisinfectDialogWindow(const std::string& strMessage, QWidget* pParent = nullptr);
};

} // namespace nivlor
