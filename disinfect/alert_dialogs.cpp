/*
 * Shows an alert through the prompts interface and turns the chosen button into a message result.
 * After Disconnect the two classes differ: CAlertDialog gives Ok, but CDisinfectDialog gives
 * Cancel, because CheckBo2kFile goes on to remove the file after Ok.
 */
#include "disinfect/alert_dialogs.h"

#include "disinfect/hang_up_connections.h"

namespace nivlor {

CAlertDialog::CAlertDialog(IPrompts& prompts, std::string strMessage)
    : m_prompts(prompts), m_strMessage(std::move(strMessage)) {}

MessageResult CAlertDialog::DoModal() {
    if (m_prompts.RunAlertDialog(m_strMessage) != AlertDialogAnswer::Disconnect)
        return MessageResult::Cancel;
    // The dialog closes whether or not every link could be hung up.
    HangUpAllConnections();
    return MessageResult::Ok;
}

CDisinfectDialog::CDisinfectDialog(IPrompts& prompts, std::string strMessage)
    : m_prompts(prompts), m_strMessage(std::move(strMessage)) {}

MessageResult CDisinfectDialog::DoModal() {
    switch (m_prompts.RunDisinfectDialog(m_strMessage)) {
    case DisinfectDialogAnswer::Disinfect:
        return MessageResult::Ok;
    case DisinfectDialogAnswer::Disconnect:
        // The result is dropped, so a failed hang-up still gives Cancel.
        HangUpAllConnections();
        return MessageResult::Cancel;
    case DisinfectDialogAnswer::Cancel:
        break;
    }
    return MessageResult::Cancel;
}

} // namespace nivlor
