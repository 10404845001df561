/*
 * Makes the pages' check boxes, named by control id and tied to the page's Changed signal.
 */
#include "app/options/options_page.h"

#include "app/common/modeless_dialog.h"

#include <QCheckBox>

namespace nivlor {

QCheckBox* COptionsPage::MakeCheckBox(int nId, const QString& strText, const char* pszTooltip) {
    auto* pBox = new QCheckBox(strText, this);
    pBox->setObjectName(CModelessDialog::ControlName(nId));
    if (pszTooltip)
        pBox->setToolTip(QString::fromLatin1(pszTooltip));
    // clicked, unlike toggled, is not emitted by setChecked, so filling the box from code does not
    // report a change.
    connect(pBox, &QCheckBox::clicked, this, &COptionsPage::Changed);
    return pBox;
}

} // namespace nivlor
