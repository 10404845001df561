/*
 * Turns each request for a box or an alert dialog into a modal Qt dialog that is built, run and
 * destroyed inside a callback, then translates its integer result into the caller's answer. The
 * three public methods pass their callback to RunModal, the one place that changes thread. The
 * callbacks capture the arguments by reference, which holds because the caller waits until the
 * dialog has closed.
 */
#include "app/host/gui_prompts.h"

#include "app/dialogs/alert_dialog_windows.h"
#include "app/common/gui_thread_call.h"
#include "app/common/modal_dialog.h"
#include "app/common/shell_trace.h"

#include <QMessageBox>
#include <QPushButton>

namespace nivlor {

namespace {

struct ButtonAnswer {
    QMessageBox::StandardButton m_nButton;
    MessageResult m_nResult;
};

// Has a row for each button that ButtonsOf can put in a box. A button added there needs a row here
// too, or pressing it gives the answer of a box closed without a button.
constexpr ButtonAnswer kButtonAnswers[] = {
    {QMessageBox::Ok, MessageResult::Ok},         {QMessageBox::Cancel, MessageResult::Cancel},
    {QMessageBox::Abort, MessageResult::Abort},   {QMessageBox::Retry, MessageResult::Retry},
    {QMessageBox::Ignore, MessageResult::Ignore}, {QMessageBox::Yes, MessageResult::Yes},
    {QMessageBox::No, MessageResult::No},
};

QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
        return QMessageBox::Ok;
    case MessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case MessageButtons::AbortRetryIgnore:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    // Reached only by a value that no case names; the box then still has a button to close it
    // with.
    return QMessageBox::Ok;
}

QMessageBox::Icon IconOf(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::None:
        return QMessageBox::NoIcon;
    case MessageIcon::Stop:
        return QMessageBox::Critical;
    case MessageIcon::Exclamation:
        return QMessageBox::Warning;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

MessageResult CGuiPrompts::MessageBox(const std::string& text, const std::string& caption,
                                      MessageButtons buttons, MessageIcon icon, bool bSystemModal) {
    qCDebug(lcShell).noquote() << "message box:" << QString::fromLatin1(text.c_str());
    // Widgets must be made and destroyed on the user-interface thread, so the box lives inside the
    // callback and only the integer leaves it.
    const int nButton = RunModal([&] {
        QMessageBox box(IconOf(icon), QString::fromLatin1(caption.c_str()),
                        QString::fromLatin1(text.c_str()), ButtonsOf(buttons));
        // System-modal here means staying on top of other windows; the flag is set before exec
        // shows the box.
        if (bSystemModal)
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
        PrepareModalDialog(box);
        return box.exec();
    });
    for (const ButtonAnswer& answer : kButtonAnswers)
        if (answer.m_nButton == nButton)
            return answer.m_nResult;
    // A box closed without a button: the answer its escape button gives.
    return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Cancel;
}

AlertDialogAnswer CGuiPrompts::RunAlertDialog(const std::string& text) {
    const int nResult = RunModal([&] {
        CAlertDialogWindow dialog(text);
        PrepareModalDialog(dialog);
        return dialog.exec();
    });
    // Only 1, the value of QDialog::Accepted, disconnects; any other result, such as the 0 of a
    // rejected dialog, means Continue.
    return nResult == 1 ? AlertDialogAnswer::Disconnect : AlertDialogAnswer::Continue;
}

DisinfectDialogAnswer CGuiPrompts::RunDisinfectDialog(const std::string& text) {
    const int nResult = RunModal([&] {
        CDisinfectDialogWindow dialog(text);
        PrepareModalDialog(dialog);
        return dialog.exec();
    });
    // Here 1 means Disinfect, unlike in the alert dialog, and disconnecting has its control number
    // as result. Anything else, a rejected dialog included, is Cancel.
    switch (nResult) {
    case 1:
        return DisinfectDialogAnswer::Disinfect;
    case IDC_DISINFECT_DISCONNECT:
        return DisinfectDialogAnswer::Disconnect;
    default:
        return DisinfectDialogAnswer::Cancel;
    }
}

int CGuiPrompts::RunModal(const std::function<int()>& fnShow) const {
    return CallOnGuiThread(m_pContext, fnShow);
}

} // namespace nivlor
