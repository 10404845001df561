// The message boxes and the alert dialogs of the desktop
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
    // The alert dialogs' own windows, on the user-interface thread while the
    // caller waits.
    AlertDialogAnswer RunAlertDialog(const std::string& text) override;
    DisinfectDialogAnswer RunDisinfectDialog(const std::string& text) override;

protected:
    // Runs a modal dialog on the user-interface thread and gives its result;
    // every box and dialog of this class goes through here.
    int RunModal(const std::function<int()>& fnShow) const;

private:
    QObject* m_pContext;
};

} // namespace nivlor
