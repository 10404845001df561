// The Netstat tab: the computer's connections and listeners (list 1051),
// each refresh walked on a worker thread of its own. The page keeps every
// walk's thread, so that closing the window can wait for the walks to end
// before it frees what they use.
#pragma once

#include "platform/event.h"

#include <QTreeWidget>
#include <QWidget>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace nivlor {

inline constexpr int IDC_NETSTAT_LIST = 1051;

class CNetstatPage : public QWidget {
    Q_OBJECT

public:
    // The body of one walk, run on its worker thread.
    using WalkBody = std::function<void(CNetstatPage& page)>;

    explicit CNetstatPage(QWidget* pParent = nullptr);
    // Waits for the walks still running.
    ~CNetstatPage() override;

    QTreeWidget* List() const { return m_pList; }
    // The first activation: takes the window's flags and starts a walk.
    void InitPage(bool bResolve, bool bEstablishedOnly);
    // Commands 40040, 40045, 40048: keeps both flags, empties the list and
    // starts a walk.
    void Refresh(bool bResolve, bool bEstablishedOnly);
    bool IsResolving() const { return m_bResolve; }
    bool IsEstablishedOnly() const { return m_bEstablishedOnly; }

    // What a walk does; until the connection data comes, a walk lists nothing.
    void SetWalkBody(WalkBody fnWalk) { m_fnWalk = std::move(fnWalk); }
    // Signalled while a walk runs.
    CEvent& BusyEvent() { return m_busy; }
    // Returns once every walk started has ended, delivering their calls to
    // the user-interface thread meanwhile.
    void WaitForWalks();

private:
    struct Walk {
        std::thread m_thread;
        std::atomic<bool> m_bEnded{false};
    };

    void StartWalk();
    void JoinEndedWalks();

    QTreeWidget* m_pList;
    std::atomic<bool> m_bResolve{false};
    std::atomic<bool> m_bEstablishedOnly{false};
    CEvent m_busy;
    WalkBody m_fnWalk;
    std::list<std::unique_ptr<Walk>> m_walks;
};

} // namespace nivlor
