/*
 * Builds the registry page as one tree list with its header hidden.
 */
#include "app/main_registry.h"

#include "app/page_list.h"

namespace nivlor {

CMainRegistry::CMainRegistry(QWidget* pParent)
    : QWidget(pParent), m_pList(MakePageList<QTreeWidget>(this, IDC_REGISTRY_LIST)) {
    m_pList->setHeaderHidden(true);
}

} // namespace nivlor
