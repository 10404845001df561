/*
 * Holds the log list and lends it to m_logWindow, through which lines are written; clearing also
 * resets the marks that refer to the list's lines.
 */
#include "app/network_page.h"

#include "app/page_list.h"
#include "host/command_states.h"
#include "report/log_marks.h"

namespace nivlor {

CNetworkPage::CNetworkPage(QWidget* pParent)
    : QWidget(pParent), m_pList(MakePageList<QListWidget>(this, IDC_LOG_LIST)),
      m_logWindow(m_pList) {
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setUniformItemSizes(true);
}

void CNetworkPage::InitPage() {
    g_nClearEnabled = 1;
}

void CNetworkPage::ClearLog() {
    m_pList->setUpdatesEnabled(false);
    m_pList->clear();
    m_pList->setUpdatesEnabled(true);
    // The banner went with the rows and line numbers start again at 0, so both marks must be reset
    // with the list.
    g_bBannerInLog = false;
    g_nFirstUnmailedLine = 0;
}

} // namespace nivlor
