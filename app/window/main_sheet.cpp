/*
 * Stacks the program's four pages in one widget and sizes that stack inside its parent.
 * Construction builds the pages and fixes their index order; later calls switch the visible page
 * by index and record that it was activated. The owner sets the bottom band before it asks for a
 * layout, since the height is computed from it.
 */
#include "app/window/main_sheet.h"

#include "app/tabs/netstat_page.h"
#include "app/tabs/network_page.h"
#include "app/tabs/process_page.h"
#include "app/tabs/registry_page.h"

namespace nivlor {

// Members are initialised in declaration order, so m_pNetwork must stay declared before
// m_pRegistry, whose constructor is given the network page's log window.
CMainSheet::CMainSheet(IPrompts& prompts, QWidget* pParent, SnmpExtensionLoader fnLoadNetstatAgent)
    : QStackedWidget(pParent), m_prompts(prompts), m_pNetwork(new CNetworkPage(this)),
      m_pRegistry(new CRegistryPage(prompts, &m_pNetwork->GetLogWindow(), this)),
      m_pProcess(new CProcessPage(prompts, this)),
      m_pNetstat(new CNetstatPage(std::move(fnLoadNetstatAgent), this)) {
    setObjectName(QStringLiteral("sheet"));
    // Page index order is tab order.
    addWidget(m_pNetwork);
    addWidget(m_pRegistry);
    addWidget(m_pProcess);
    addWidget(m_pNetstat);
    setFocusPolicy(Qt::TabFocus);
}

bool CMainSheet::SetActivePage(int nPage) {
    if (nPage < 0 || nPage >= kPageCount)
        return false;
    setCurrentIndex(nPage);
    m_abActivated[nPage] = true;
    return true;
}

bool CMainSheet::WasActivated(int nPage) const {
    return nPage >= 0 && nPage < kPageCount && m_abActivated[nPage];
}

void CMainSheet::LayOut() {
    QWidget* pParent = parentWidget();
    if (!pParent) {
        m_prompts.MessageBox("Cannot resize property sheet. Sheet has no parent", "Nivlor",
                             MessageButtons::Ok, MessageIcon::Exclamation);
        return;
    }
    // Clamped at 0: a parent 100 high with a band of 120 gives height 0, not -20.
    setGeometry(0, 0, pParent->width(), std::max(0, pParent->height() - m_nBottomBand));
}

} // namespace nivlor
