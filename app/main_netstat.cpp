/*
 * Fills the connection list by walks, each on a thread of its own that stays in m_walks until it
 * is joined. StartWalk first joins the walks that have ended, and the destructor waits for the
 * rest, because their threads use this page.
 */
#include "app/main_netstat.h"

#include "app/gui_thread_call.h"
#include "app/page_list.h"

namespace nivlor {

CMainNetstat::CMainNetstat(QWidget* pParent)
    : QWidget(pParent), m_pList(MakePageList<QTreeWidget>(this, IDC_NETSTAT_LIST)) {
    m_pList->setHeaderHidden(true);
}

CMainNetstat::~CMainNetstat() {
    WaitForWalks();
}

void CMainNetstat::InitPage(bool bResolve, bool bEstablishedOnly) {
    m_bResolve = bResolve;
    m_bEstablishedOnly = bEstablishedOnly;
    StartWalk();
}

void CMainNetstat::Refresh(bool bResolve, bool bEstablishedOnly) {
    m_bResolve = bResolve;
    m_bEstablishedOnly = bEstablishedOnly;
    m_pList->clear();
    StartWalk();
}

void CMainNetstat::StartWalk() {
    JoinEndedWalks();
    if (!m_fnWalk)
        return;
    auto pWalk = std::make_unique<Walk>();
    Walk* pStarted = pWalk.get();
    // The walk body is copied into the thread, so replacing m_fnWalk later leaves a running walk
    // alone. The end mark is set last, so joining a marked walk hardly waits.
    pStarted->m_thread = std::thread([this, pStarted, fnWalk = m_fnWalk] {
        fnWalk(*this);
        pStarted->m_bEnded = true;
    });
    m_walks.push_back(std::move(pWalk));
}

void CMainNetstat::JoinEndedWalks() {
    for (auto walk = m_walks.begin(); walk != m_walks.end();) {
        if ((*walk)->m_bEnded) {
            (*walk)->m_thread.join();
            walk = m_walks.erase(walk);
        } else {
            ++walk;
        }
    }
}

void CMainNetstat::WaitForWalks() {
    if (m_walks.empty())
        return;
    // A plain join could wait for ever on a walk that is itself waiting for a call to this thread.
    RunWhileDelivering([this] {
        for (auto& pWalk : m_walks)
            pWalk->m_thread.join();
    });
    m_walks.clear();
}

} // namespace nivlor
