// Each page of the tab sheet holds one list control that fills it.
#pragma once

#include "app/common/modeless_dialog.h"

#include <QVBoxLayout>

namespace nivlor {

// One column of a page's list: its title and its width in pixels.
struct ColumnLayout {
    const char* m_pszTitle;
    int m_nWidth;
};

// Makes the page's list control, named after its number, filling the page.
template <typename List> List* MakePageList(QWidget* pPage, int nControlId) {
    List* pList = new List(pPage);
    pList->setObjectName(CModelessDialog::ControlName(nControlId));
    QVBoxLayout* pLayout = new QVBoxLayout(pPage);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->addWidget(pList);
    return pList;
}

} // namespace nivlor
