// Each page of the tab sheet holds one list control that fills it; the
// last column of a list with columns stretches to its right edge, and the
// widths the user gives the others are kept for the next start.
#pragma once

#include "app/common/modeless_dialog.h"

#include <QTreeView>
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

// Once the list has its columns: the last one stretches, the others take
// the widths kept under pszKey (section "21e"), and the widths the user
// gives them are written there when the list goes.
void KeepColumnWidths(QTreeView* pList, const char* pszKey);

} // namespace nivlor
