/*
 * Gives the tab its tree list through MakePageList and hides the header row.
 */
#include "app/process_page.h"

#include "app/page_list.h"

namespace nivlor {

CProcessPage::CProcessPage(QWidget* pParent)
    : QWidget(pParent), m_pList(MakePageList<QTreeWidget>(this, IDC_PROCESS_LIST)) {
    m_pList->setHeaderHidden(true);
}

} // namespace nivlor
