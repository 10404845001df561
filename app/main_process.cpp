/*
 * Builds the process page as one tree list with its header hidden.
 */
#include "app/main_process.h"

#include "app/page_list.h"

namespace nivlor {

CMainProcess::CMainProcess(QWidget* pParent)
    : QWidget(pParent), m_pList(MakePageList<QTreeWidget>(this, IDC_PROCESS_LIST)) {
    m_pList->setHeaderHidden(true);
}

} // namespace nivlor
