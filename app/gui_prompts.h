// The message boxes, and later the program's modal dialogs, of the desktop
// program. Any thread may ask; the box runs on the user-interface thread
// while the caller waits for the answer.
#pragma once

#include "host/prompts.h"

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace nivlor {

class CGuiPrompts : public IPrompts {
public:
    // pContext names the user-interface thread and must outlive every call.
    explicit CGuiPrompts(QObject* pContext) : m_pContext(pContext) {}

    MessageResult MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon,
                             bool bSystemModal = false) override;
    // Until the dialogs' own windows are drawn, each is a system-modal box
    // with their caption, text and buttons.
    AlertDialogAnswer RunAlertDialog(const std::string& text) override;
    DisinfectDialogAnswer RunDisinfectDialog(const std::string& text) override;

protected:
    // Runs a modal dialog on the user-interface thread and gives its result;
    // every box and dialog of this class goes through here.
    int RunModal(const std::function<int()>& fnShow) const;

private:
    // The index of the button pressed; the first is the default, the last is
    // what Escape or closing gives.
    int AskAlert(const std::string& text, const std::vector<const char*>& apszButtons) const;

    QObject* m_pContext;
};

} // namespace nivlor
