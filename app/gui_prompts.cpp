/*
 * Asks the user through Qt message boxes and turns the button pressed into the program's own
 * answers. MessageBox translates standard buttons and icons both ways, while the two alert
 * questions share AskAlert, which works with button positions. Each of them builds and runs its
 * box inside a function given to RunModal, which hands it to the user-interface thread and returns
 * the answer as an int.
 */
#include "app/gui_prompts.h"

#include "app/gui_thread_call.h"

#include <QMessageBox>
#include <QPushButton>

namespace nivlor {

namespace {

// Pairs a Qt button with the answer it stands for.
struct ButtonAnswer {
    QMessageBox::StandardButton m_nButton;
    MessageResult m_nResult;
};

// Must cover every button ButtonsOf can offer; one left out would be answered as No or Cancel by
// the end of MessageBox.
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
    // Reached only by a value outside the enumeration; the box still gets a button to close it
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
    // The box is created inside the function, not before it, because Qt widgets may be made and
    // used only on the user-interface thread. The captures by reference hold because the call
    // returns only with the answer.
    const int nButton = RunModal([&] {
        QMessageBox box(IconOf(icon), QString::fromLatin1(caption.c_str()),
                        QString::fromLatin1(text.c_str()), ButtonsOf(buttons));
        if (bSystemModal)
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
        return box.exec();
    });
    for (const ButtonAnswer& answer : kButtonAnswers)
        if (answer.m_nButton == nButton)
            return answer.m_nResult;
    // A box closed without a button: the answer its escape button gives.
    return buttons == MessageButtons::YesNo ? MessageResult::No : MessageResult::Cancel;
}

// Returns the position of the button pressed, counted from 0. The list must not be empty, and its
// order matters: the first button is the default and the last one answers for Escape and closing.
int CGuiPrompts::AskAlert(const std::string& text,
                          const std::vector<const char*>& apszButtons) const {
    return RunModal([&] {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Nivlor Alert"),
                        QString::fromLatin1(text.c_str()));
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        // The box owns these buttons; the pointers are kept only to compare with clickedButton and
        // must not outlive it.
        std::vector<QAbstractButton*> apButtons;
        for (const char* pszButton : apszButtons)
            apButtons.push_back(
                box.addButton(QString::fromLatin1(pszButton), QMessageBox::ActionRole));
        box.setDefaultButton(static_cast<QPushButton*>(apButtons.front()));
        box.setEscapeButton(apButtons.back());
        // The value exec() returns says nothing usable about buttons added by text, so the one
        // clicked is looked up instead: the second of three gives 1.
        box.exec();
        for (std::size_t n = 0; n < apButtons.size(); ++n)
            if (box.clickedButton() == apButtons[n])
                return static_cast<int>(n);
        // With no match the last button counts as pressed, the same answer as Escape.
        return static_cast<int>(apButtons.size()) - 1;
    });
}

AlertDialogAnswer CGuiPrompts::RunAlertDialog(const std::string& text) {
    // Position 0 is Disconnect, so the list and this test must change together. Escape gives 1 and
    // so means Continue.
    return AskAlert(text, {"Disconnect", "Continue"}) == 0 ? AlertDialogAnswer::Disconnect
                                                           : AlertDialogAnswer::Continue;
}

DisinfectDialogAnswer CGuiPrompts::RunDisinfectDialog(const std::string& text) {
    // The cases follow the order of the list. Cancel is last, which makes it the answer to Escape
    // as well.
    switch (AskAlert(text, {"Disinfect", "Disconnect", "Cancel"})) {
    case 0:
        return DisinfectDialogAnswer::Disinfect;
    case 1:
        return DisinfectDialogAnswer::Disconnect;
    default:
        return DisinfectDialogAnswer::Cancel;
    }
}

// fnShow may refer to the caller's local variables, so it must have finished before this returns;
// its result is passed back unchanged.
int CGuiPrompts::RunModal(const std::function<int()>& fnShow) const {
    return CallOnGuiThread(m_pContext, fnShow);
}

} // namespace nivlor
