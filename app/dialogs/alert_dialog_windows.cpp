/*
 * Builds the two alert windows from one shared routine. Each constructor sets its own window flags
 * and passes a table of positions and buttons to BuildAlertWindow, which creates the controls at
 * fixed places without a layout. A click ends the dialog with the button's number, which exec()
 * then returns to the caller.
 */
#include "app/dialogs/alert_dialog_windows.h"

#include "app/common/dialog_units.h"
#include "app/common/modal_dialog.h"
#include "app/common/modeless_dialog.h"
#include "app/common/resource_pictures.h"

#include <QLabel>
#include <QPushButton>

namespace nivlor {

namespace {

// One button: its text, the number the dialog ends with when it is clicked, and its place in
// pixels, already converted by DialogRect.
struct ButtonLayout {
    const char* m_pszText;
    int m_nId;
    QRect m_rect;
};

// The units differ: m_size is in dialog units and is converted by BuildAlertWindow, while the two
// rectangles are already in pixels.
struct AlertLayout {
    QSize m_size;
    QRect m_picture;
    int m_nTextId;
    QRect m_text;
};

// Lays out the picture, the message and the buttons; the first button is the default.
void BuildAlertWindow(QDialog& dialog, const AlertLayout& layout,
                      std::initializer_list<ButtonLayout> buttons, const std::string& strMessage) {
    dialog.setWindowTitle(QStringLiteral("Nivlor Alert"));
    SetDialogFont(&dialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    // For example, 290 x 79 units become 435 x 128 pixels.
    dialog.setFixedSize(DialogUnitsX(layout.m_size.width()), DialogUnitsY(layout.m_size.height()));
    MakeFixedSizeDialog(dialog);
    dialog.setWindowIcon(LoadIcon(IDR_MAINFRAME));

    QLabel* pPicture = new QLabel(&dialog);
    pPicture->setObjectName(QStringLiteral("bitmap%1").arg(IDB_ALARM));
    pPicture->setGeometry(layout.m_picture);
    // The picture is scaled to fit its rectangle without distortion, so it may leave part of it
    // empty.
    pPicture->setPixmap(
        LoadBitmap(QStringLiteral("alarm"))
            .scaled(layout.m_picture.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    // The text is read as a C string, so it ends at the first NUL in the message.
    QLabel* pText = new QLabel(QString::fromLatin1(strMessage.c_str()), &dialog);
    pText->setObjectName(CModelessDialog::ControlName(layout.m_nTextId));
    pText->setGeometry(layout.m_text);
    pText->setWordWrap(true);
    pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    bool bFirst = true;
    for (const ButtonLayout& button : buttons) {
        QPushButton* pButton = new QPushButton(QString::fromLatin1(button.m_pszText), &dialog);
        pButton->setObjectName(CModelessDialog::ControlName(button.m_nId));
        pButton->setGeometry(button.m_rect);
        // Otherwise a button would become the default just by getting the focus; this way the
        // first one stays the default.
        pButton->setAutoDefault(false);
        const int nId = button.m_nId;
        // The number is copied into the handler because the loop's table entry is gone by the time
        // of the click.
        QObject::connect(pButton, &QPushButton::clicked, &dialog,
                         [&dialog, nId] { dialog.done(nId); });
        if (bFirst) {
            pButton->setDefault(true);
            pButton->setFocus();
            bFirst = false;
        }
    }
}

} // namespace

// CustomizeWindowHint is set here on purpose for MakeFixedSizeDialog: it sees the flag and adds
// neither a system menu nor a close button.
CAlertDialogWindow::CAlertDialogWindow(const std::string& strMessage, QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("alertDialog"));
    BuildAlertWindow(
        *this,
        {QSize(290, 79), DialogRect(7, 17, 75, 25), IDC_ALERT_TEXT, DialogRect(100, 9, 181, 43)},
        {{"Disconnect", 1, DialogRect(21, 56, 50, 15)},
         {"Continue", 2, DialogRect(221, 57, 50, 14)}},
        strMessage);
}

// Without CustomizeWindowHint, MakeFixedSizeDialog keeps the system menu and the close button. The
// list order makes Disinfect the default, and Disconnect carries 3 so that 1 and 2 keep their
// places as first button and Cancel.
CDisinfectDialogWindow::CDisinfectDialogWindow(const std::string& strMessage, QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("disinfectDialog"));
    BuildAlertWindow(*this,
                     {QSize(320, 84), DialogRect(14, 21, 75, 25), IDC_DISINFECT_TEXT,
                      DialogRect(101, 14, 203, 45)},
                     {{"Disinfect", 1, DialogRect(47, 63, 50, 14)},
                      {"Disconnect", IDC_DISINFECT_DISCONNECT, DialogRect(172, 62, 50, 15)},
                      {"Cancel", 2, DialogRect(223, 62, 50, 15)}},
                     strMessage);
}

} // namespace nivlor
