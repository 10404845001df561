// The Netstat tab: the computer's connections and listeners (list 1051) in
// four columns, filled by CMainNetstat's walks, each on a worker thread of
// its own that reaches the list through calls run on the user-interface
// thread. Closing the window waits for the walks to end, delivering their
// calls meanwhile, before it frees what they use.
#pragma once

#include "inspect/main_netstat.h"
#include "inspect/netstat_list.h"

#include <QTreeWidget>
#include <QWidget>
#include <memory>

namespace nivlor {

inline constexpr int IDC_NETSTAT_LIST = 1051;

class CNetstatPage : public QWidget, private INetstatList {
    Q_OBJECT

public:
    // fnLoadAgent gives the MIB-II agent the walks ask.
    explicit CNetstatPage(SnmpExtensionLoader fnLoadAgent, QWidget* pParent = nullptr);
    // Waits for the walks still running.
    ~CNetstatPage() override;

    QTreeWidget* List() const { return m_pList; }
    // The first activation: takes the window's flags and starts a walk.
    void InitPage(bool bResolve, bool bEstablishedOnly);
    // Commands 40040, 40045, 40048: keeps both flags, empties the list and
    // starts a walk.
    void Refresh(bool bResolve, bool bEstablishedOnly);
    // Returns once every walk started has ended, delivering their calls to
    // the user-interface thread meanwhile.
    void WaitForWalks();

private:
    // INetstatList, for the walk's thread.
    void DeleteAllItems() override;
    int InsertItem(int nItem, const std::string& strText) override;
    void SetItemText(int nItem, int nSubItem, const std::string& strText) override;

    QTreeWidget* m_pList;
    std::unique_ptr<CMainNetstat> m_pNetstat;
};

} // namespace nivlor
