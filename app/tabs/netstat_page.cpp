/*
 * Shows the results of connection walks as flat rows in four columns. CMainNetstat calls back
 * through INetstatList, and those three methods hand their work to the list's thread with
 * CallOnGuiThread before they touch the widget. The walks therefore depend on that thread still
 * taking calls, also while the page waits for them to end.
 */
#include "app/tabs/netstat_page.h"

#include "app/common/gui_thread_call.h"
#include "app/tabs/page_list.h"
#include "settings/settings.h"

#include <QHeaderView>

namespace nivlor {

namespace {

constexpr ColumnLayout kColumns[] = {
    {"Protocol", 55}, {"Local Address", 170}, {"Remote Address", 170}, {"State", 100}};

} // namespace

CNetstatPage::CNetstatPage(SnmpExtensionLoader fnLoadAgent, QWidget* pParent)
    : QWidget(pParent), m_pList(MakePageList<QTreeWidget>(this, IDC_NETSTAT_LIST)),
      m_pNetstat(std::make_unique<CMainNetstat>(static_cast<INetstatList&>(*this),
                                                g_netstatCommandStates, std::move(fnLoadAgent))) {
    m_pList->setRootIsDecorated(false);
    // Sorting would move rows, and an index returned by InsertItem would then name another row in
    // SetItemText.
    m_pList->setSortingEnabled(false);
    m_pList->setUniformRowHeights(true);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setColumnCount(static_cast<int>(std::size(kColumns)));
    QStringList astrTitles;
    for (const ColumnLayout& column : kColumns)
        astrTitles << QString::fromLatin1(column.m_pszTitle);
    m_pList->setHeaderLabels(astrTitles);
    for (int n = 0; n < static_cast<int>(std::size(kColumns)); ++n)
        m_pList->setColumnWidth(n, kColumns[n].m_nWidth);
    // This comes after the default widths, so that stored ones replace them.
    KeepColumnWidths(m_pList, kKeyNetstatColumns);
}

CNetstatPage::~CNetstatPage() {
    // The list is still alive here, as the QWidget base deletes its children only after this body.
    // The walks must end before the object that runs them is freed.
    WaitForWalks();
    m_pNetstat.reset();
}

void CNetstatPage::InitPage(bool bResolve, bool bEstablishedOnly) {
    m_pList->show();
    m_pNetstat->InitPage(bResolve, bEstablishedOnly);
}

void CNetstatPage::Refresh(bool bResolve, bool bEstablishedOnly) {
    m_pNetstat->Refresh(bResolve, bEstablishedOnly);
}

void CNetstatPage::WaitForWalks() {
    // A plain wait would block the thread the walks need for their list calls, and each side would
    // wait for the other.
    RunWhileDelivering([this] { m_pNetstat->WaitForWalks(); });
}

void CNetstatPage::DeleteAllItems() {
    CallOnGuiThread(m_pList, [this] { m_pList->clear(); });
}

int CNetstatPage::InsertItem(int nItem, const std::string& strText) {
    return CallOnGuiThread(m_pList, [this, nItem, &strText] {
        auto* pItem = new QTreeWidgetItem({QString::fromLatin1(strText.c_str())});
        const int nCount = m_pList->topLevelItemCount();
        // An index outside the rows appends: with three rows, 1 inserts at 1, while -1, 3 and 9
        // all give 3. The walk gets back the position really used.
        const int nAt = nItem >= 0 && nItem < nCount ? nItem : nCount;
        m_pList->insertTopLevelItem(nAt, pItem);
        return nAt;
    });
}

void CNetstatPage::SetItemText(int nItem, int nSubItem, const std::string& strText) {
    CallOnGuiThread(m_pList, [this, nItem, nSubItem, &strText] {
        // A row that is no longer in the list gives null, and its text is dropped.
        if (QTreeWidgetItem* pItem = m_pList->topLevelItem(nItem))
            pItem->setText(nSubItem, QString::fromLatin1(strText.c_str()));
    });
}

} // namespace nivlor
