// The Mail dialog: the abuse report of the log lines no sent mail has
// covered yet, its mail server, sender and recipient, Send and a status box
// that shows each step of the sending. The report and its sending are
// CAbuseReport's; the dialog only shows its texts and takes the edits back.
// Ctrl+Enter in any field asks "Send mail?" before it sends.
#pragma once

#include "host/log_window.h"
#include "host/prompts.h"
#include "report/abuse_report.h"

#include <QDialog>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace nivlor {

inline constexpr int IDD_MAIL_DIALOG = 166;
inline constexpr int IDC_MAIL_SERVER = 1034;
inline constexpr int IDC_MAIL_FROM = 1035;
inline constexpr int IDC_MAIL_TO = 1036;
inline constexpr int IDC_MAIL_BODY = 1037;
inline constexpr int IDC_MAIL_SEND = 1068;
inline constexpr int IDC_MAIL_STATUS = 1033;

class CMailDialog : public QDialog {
    Q_OBJECT

public:
    // The log and the prompts must outlive the dialog.
    CMailDialog(IPrompts& prompts, const ILogWindow& logWindow, QWidget* pParent = nullptr);

    // The Send button: sends the report as the edits hold it; the dialog stays open.
    void OnSend();
    // Adds the text and a line break at the end of the edit.
    static void AppendLine(QPlainTextEdit* pEdit, const std::string& strText);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    IPrompts& m_prompts;
    CAbuseReport m_report;
    QLineEdit* m_pServer;
    QLineEdit* m_pSender;
    QLineEdit* m_pRecipient;
    QPlainTextEdit* m_pBody;
    QPushButton* m_pSend;
    QPlainTextEdit* m_pStatus;
};

} // namespace nivlor
