/*
 * Starts a worker thread for each activation or refresh of the connection list and keeps it in
 * m_walks until it is joined. A new walk does not wait for earlier ones, so several can run at
 * once; the destructor waits for them all before the page goes.
 */
#include "app/netstat_page.h"

#include "app/gui_thread_call.h"
#include "app/page_list.h"

namespace nivlor {

CNetstatPage::CNetstatPage(QWidget* pParent)
    : QWidget(pParent), m_pList(MakePageList<QTreeWidget>(this, IDC_NETSTAT_LIST)) {
    m_pList->setHeaderHidden(true);
}

CNetstatPage::~CNetstatPage() {
    WaitForWalks();
}

void CNetstatPage::InitPage(bool bResolve, bool bEstablishedOnly) {
    // The flags are stored before the walk starts, so a walk body that asks the page for them gets
    // the new values.
    m_bResolve = bResolve;
    m_bEstablishedOnly = bEstablishedOnly;
    StartWalk();
}

void CNetstatPage::Refresh(bool bResolve, bool bEstablishedOnly) {
    m_bResolve = bResolve;
    m_bEstablishedOnly = bEstablishedOnly;
    m_pList->clear();
    StartWalk();
}

void CNetstatPage::StartWalk() {
    JoinEndedWalks();
    if (!m_fnWalk)
        return;
    auto pWalk = std::make_unique<Walk>();
    Walk* pStarted = pWalk.get();
    pStarted->m_thread = std::thread([this, pStarted, fnWalk = m_fnWalk] {
        fnWalk(*this);
        pStarted->m_bEnded = true;
    });
    m_walks.push_back(std::move(pWalk));
}

// Joins only walks marked as ended, so starting a new one is not held up by those still running.
// erase gives the next position, which keeps the loop valid.
void CNetstatPage::JoinEndedWalks() {
    for (auto walk = m_walks.begin(); walk != m_walks.end();) {
        if ((*walk)->m_bEnded) {
            (*walk)->m_thread.join();
            walk = m_walks.erase(walk);
        } else {
            ++walk;
        }
    }
}

void CNetstatPage::WaitForWalks() {
    if (m_walks.empty())
        return;
    RunWhileDelivering([this] {
        for (auto& pWalk : m_walks)
            pWalk->m_thread.join();
    });
    m_walks.clear();
}

} // namespace nivlor
