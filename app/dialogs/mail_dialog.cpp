/*
 * Shows an abuse report for editing and sends it. The constructor makes the report from the log
 * window, lays out the controls and fills them with the report's texts. OnSend copies the edits
 * back into the report before sending, so what is sent is what the user sees, and each progress
 * line goes to the status box. Sending starts from the Send button at once, or from Ctrl+Enter
 * after a question. Line breaks are plain in the edits and CR LF in the report, and are converted
 * on the way in and out.
 */
#include "app/dialogs/mail_dialog.h"

#include "app/common/dialog_units.h"
#include "app/common/latin1_text.h"
#include "app/common/modal_dialog.h"
#include "app/common/modeless_dialog.h"
#include "app/common/resource_pictures.h"
#include "app/common/shell_trace.h"
#include "settings/settings.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace nivlor {

namespace {

// The limit in characters for server, sender and recipient. It also cuts longer texts set by the
// program, and OnSend then writes the cut text back.
constexpr int kMaxMailField = 256;

// The edit's text with its line breaks as CR LF, as the report holds them.
std::string EditText(const QPlainTextEdit* pEdit) {
    // toPlainText gives bare line feeds, so "a", LF, "b" becomes "a", CR, LF, "b".
    std::string strText;
    for (char c : ToLatin1(pEdit->toPlainText())) {
        if (c == '\n')
            strText += '\r';
        strText += c;
    }
    return strText;
}

void AddLabel(QDialog* pDialog, const char* pszText, const QRect& rect) {
    QLabel* pLabel = new QLabel(QString::fromLatin1(pszText), pDialog);
    pLabel->setGeometry(rect);
}

void AddPicture(QDialog* pDialog, const char* pszName, int nX, int nY) {
    QLabel* pPicture = new QLabel(pDialog);
    pPicture->setPixmap(LoadBitmap(QString::fromLatin1(pszName)));
    // Only the position scales with dialog units; the picture keeps its 16 x 16 pixels.
    pPicture->setGeometry(QRect(QPoint(DialogUnitsX(nX), DialogUnitsY(nY)), QSize(16, 16)));
}

QLineEdit* AddField(QDialog* pDialog, int nId, const QRect& rect) {
    QLineEdit* pEdit = new QLineEdit(pDialog);
    pEdit->setObjectName(CModelessDialog::ControlName(nId));
    pEdit->setMaxLength(kMaxMailField);
    // At least as high as its font needs, grown evenly about the template's row.
    QRect field = rect;
    // A template height of 12 units is 20 pixels. If the font needs 23, the 3 missing pixels are
    // split as 1 above and 2 below.
    const int nMissing = pEdit->minimumSizeHint().height() - field.height();
    if (nMissing > 0)
        field.adjust(0, -nMissing / 2, 0, nMissing - nMissing / 2);
    pEdit->setGeometry(field);
    return pEdit;
}

} // namespace

CMailDialog::CMailDialog(IPrompts& prompts, const ILogWindow& logWindow, QWidget* pParent)
    : QDialog(pParent), m_prompts(prompts), m_report(logWindow) {
    setObjectName(QStringLiteral("dialog%1").arg(IDD_MAIL_DIALOG));
    setWindowTitle(QStringLiteral("Mail"));
    SetDialogFont(this);
    setFixedSize(DialogUnitsX(248), DialogUnitsY(218));
    MakeFixedSizeDialog(*this);
    PrepareModalDialog(*this);

    // Up to the picture: the label is wider in this font than it was drawn.
    AddLabel(this, "SMTP Server:", DialogRect(6, 5, 49, 12));
    AddLabel(this, "From:", DialogRect(6, 19, 25, 12));
    AddLabel(this, "To:", DialogRect(6, 34, 25, 12));
    AddPicture(this, "server", 55, 7);
    AddPicture(this, "person", 55, 23);
    AddPicture(this, "person", 55, 36);
    // Tab visits the controls in the order they are created, so moving these calls changes the
    // keyboard order.
    m_pServer = AddField(this, IDC_MAIL_SERVER, DialogRect(71, 5, 171, 12));
    m_pSender = AddField(this, IDC_MAIL_FROM, DialogRect(71, 19, 171, 12));
    m_pRecipient = AddField(this, IDC_MAIL_TO, DialogRect(71, 34, 171, 12));

    m_pBody = new QPlainTextEdit(this);
    m_pBody->setObjectName(CModelessDialog::ControlName(IDC_MAIL_BODY));
    m_pBody->setGeometry(DialogRect(6, 53, 236, 88));
    // Tab leaves the text for the next control instead of inserting a tab character.
    m_pBody->setTabChangesFocus(true);

    m_pSend = new QPushButton(QStringLiteral("Send"), this);
    m_pSend->setObjectName(CModelessDialog::ControlName(IDC_MAIL_SEND));
    m_pSend->setGeometry(DialogRect(54, 151, 50, 14));
    // Enter in one of the single-line fields therefore sends without a question; in the body it
    // starts a new line.
    m_pSend->setDefault(true);
    QPushButton* pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    pCancel->setObjectName(CModelessDialog::ControlName(2));
    pCancel->setGeometry(DialogRect(121, 151, 50, 14));
    pCancel->setAutoDefault(false);

    m_pStatus = new QPlainTextEdit(this);
    m_pStatus->setObjectName(CModelessDialog::ControlName(IDC_MAIL_STATUS));
    m_pStatus->setGeometry(DialogRect(6, 176, 236, 36));
    m_pStatus->setReadOnly(true);

    connect(m_pSend, &QPushButton::clicked, this, &CMailDialog::OnSend);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog sees the keys of these six controls before they do. The status box is not among
    // them, so Ctrl+Enter there does not send.
    for (QWidget* pField : {static_cast<QWidget*>(m_pServer), static_cast<QWidget*>(m_pSender),
                            static_cast<QWidget*>(m_pRecipient), static_cast<QWidget*>(m_pBody),
                            static_cast<QWidget*>(m_pSend), static_cast<QWidget*>(pCancel)})
        pField->installEventFilter(this);

    // The report's lines end in CR LF; the edit shows plain line breaks.
    QString strBody = FromLatin1(m_report.m_strBody);
    strBody.remove(QLatin1Char('\r'));
    // One final line break is dropped so that the edit does not end in an empty line. OnSend adds
    // it again: "a", CR, LF is shown as "a" and goes back as "a", CR, LF.
    if (strBody.endsWith(QLatin1Char('\n')))
        strBody.chop(1);
    m_pBody->setPlainText(strBody);
    AppendLine(m_pStatus, kSendPromptLine);
    m_pServer->setText(FromLatin1(m_report.m_strServer));
    m_pSender->setText(FromLatin1(m_report.m_strSender));
    m_pRecipient->setText(FromLatin1(m_report.m_strRecipient));
    m_pServer->setFocus();
}

// The text starts a paragraph of its own. This also works on the read-only status box, as
// read-only stops just the user's typing.
void CMailDialog::AppendLine(QPlainTextEdit* pEdit, const std::string& strText) {
    pEdit->appendPlainText(FromLatin1(strText));
}

void CMailDialog::OnSend() {
    m_report.m_strServer = ToLatin1(m_pServer->text());
    m_report.m_strSender = ToLatin1(m_pSender->text());
    m_report.m_strRecipient = ToLatin1(m_pRecipient->text());
    // The line break the constructor took off the end is put back here, after the body's own
    // breaks are converted.
    m_report.m_strBody = EditText(m_pBody) + "\r\n";
    m_report.OnSend([this](const std::string& strLine) {
        AppendLine(m_pStatus, strLine);
        qCDebug(lcShell).noquote() << "mail status:" << FromLatin1(strLine);
        // The sending holds the user-interface thread: draw each step now.
        m_pStatus->repaint();
    });
}

bool CMailDialog::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::KeyPress) {
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        const bool bEnter = pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter;
        // Only the Control bit is tested, so other modifiers held with it make no difference.
        if (bEnter && (pKey->modifiers() & Qt::ControlModifier)) {
            // Any answer but No sends. The question goes through m_prompts, which must therefore
            // still exist while the dialog is open.
            if (m_prompts.MessageBox("Send mail?", kAppName, MessageButtons::YesNo,
                                     MessageIcon::Question) != MessageResult::No)
                OnSend();
            // The key is used up whatever the answer, so the control it was typed in does not act
            // on it as well.
            return true;
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

} // namespace nivlor
