/*
 * Builds the whole About box in its constructor: first the labels and the link, then the layout
 * that places them, then the window's size, flags and owner. The child widgets belong to the
 * dialog and go with it. Nothing is left to do afterwards but to show it, and OK closes it through
 * accept.
 */
#include "app/dialogs/about_dialog.h"

#include "app/common/modal_dialog.h"
#include "app/common/resource_pictures.h"
#include "controls/hyper_link.h"
#include "settings/product_info.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace nivlor {

namespace {

QFont AboutFont() {
    QFont font(QStringLiteral("Tahoma"));
    // A size in pixels keeps the text the same height whatever the screen's font resolution; a
    // point size would follow it.
    font.setPixelSize(13);
    font.setUnderline(false);
    return font;
}

QLabel* TextLine(const char* pszText, QWidget* pParent) {
    QLabel* pLabel = new QLabel(QString::fromLatin1(pszText), pParent);
    pLabel->setFont(AboutFont());
    return pLabel;
}

} // namespace

CAboutDlg::CAboutDlg(IPrompts& prompts, QWidget* pParent) : QDialog(pParent) {
    setObjectName(QStringLiteral("dialog%1").arg(IDD_ABOUTBOX));
    setWindowTitle(QStringLiteral("About Nivlor"));

    QLabel* pIcon = new QLabel(this);
    pIcon->setPixmap(LoadIcon(IDR_MAINFRAME).pixmap(32, 32));
    QLabel* pLogo = new QLabel(this);
    pLogo->setPixmap(LoadBitmap(QStringLiteral("logo")));
    QLabel* pNotice = new QLabel(QStringLiteral("Nivlor may be used freely on the computer it "
                                                "protects.\nIt comes without any warranty."),
                                 this);

    QLabel* pLinkText = new QLabel(QString::fromLatin1(GetProductWebAddress()), this);
    pLinkText->setObjectName(QStringLiteral("control1008"));
    // The link takes over from the plain label: it gets the address and the label first, and it is
    // the link, not the label, that the layout places below.
    m_pWebLink = new CHyperLink(prompts, this);
    m_pWebLink->SetURL(GetProductWebAddress());
    m_pWebLink->Attach(pLinkText);
    m_pWebLink->SetFont(AboutFont());

    QDialogButtonBox* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    QGridLayout* pTop = new QGridLayout;
    // The icon spans the rows of the logo and the version line and stays at their top.
    pTop->addWidget(pIcon, 0, 0, 2, 1, Qt::AlignTop);
    pTop->addWidget(pLogo, 0, 1);
    pTop->addWidget(TextLine(kProductVersionLine, this), 1, 1);
    pTop->addWidget(TextLine("(c) Orbanex Ltd.", this), 2, 1);
    pTop->addWidget(pNotice, 3, 1);
    pTop->addWidget(m_pWebLink, 4, 1);
    QVBoxLayout* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addWidget(pButtons);
    // The size hint is right only once the layout holds every widget, so this comes after the last
    // addWidget.
    setFixedSize(sizeHint());
    MakeFixedSizeDialog(*this);
    PrepareModalDialog(*this);
}

} // namespace nivlor
