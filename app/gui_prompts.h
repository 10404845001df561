// The message boxes, and later the program's modal dialogs, of the desktop
// program. Any thread may ask; the box runs on the user-interface thread
// while the caller waits for the answer.
#pragma once

#include "host/prompts.h"

#include <QObject>
#include <functional>

class QWidget;

namespace nivlor {

class CGuiPrompts : public IPrompts {
public:
    // pContext names the user-interface thread and must outlive every call.
    explicit CGuiPrompts(QObject* pContext) : m_pContext(pContext) {}

    MessageResult MessageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon,
                             bool bSystemModal = false) override;

protected:
    // Runs a modal dialog on the user-interface thread and gives its result;
    // every box and dialog of this class goes through here.
    int RunModal(const std::function<int()>& fnShow) const;

private:
    QObject* m_pContext;
};

} // namespace nivlor
