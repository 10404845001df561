/*
 * Gives the tab its tree list through MakePageList and hides the header row.
 */
#include "app/registry_page.h"

#include "app/page_list.h"

namespace nivlor {

CRegistryPage::CRegistryPage(QWidget* pParent)
    : QWidget(pParent), m_pList(MakePageList<QTreeWidget>(this, IDC_REGISTRY_LIST)) {
    m_pList->setHeaderHidden(true);
}

} // namespace nivlor
