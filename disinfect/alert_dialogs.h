// The two system-modal alert dialogs. Their windows belong to the face
// (IPrompts); what their buttons do is here: Disconnect hangs up every
// point-to-point link before the dialog's result is given.
#pragma once

#include "host/prompts.h"

#include <string>

namespace nivlor {

// A trojan could not be removed: Disconnect or Continue. Callers ignore the result.
class CAlertDialog {
public:
    // The desktop is the parent window.
    CAlertDialog(IPrompts& prompts, std::string strMessage);
    // Ok after Disconnect; Cancel after Continue, Escape or closing.
    MessageResult DoModal();

private:
    IPrompts& m_prompts;
    std::string m_strMessage;
};

// A trojan was found: Disinfect, Disconnect or Cancel.
class CDisinfectDialog {
public:
    CDisinfectDialog(IPrompts& prompts, std::string strMessage);
    // Ok after Disinfect, the only answer that leads to disinfection; Cancel
    // after Disconnect (once the links are hung up), Cancel, Escape or closing.
    MessageResult DoModal();

private:
    IPrompts& m_prompts;
    std::string m_strMessage;
};

} // namespace nivlor
