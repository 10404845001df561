// The main window's tab sheet: the four pages in tab order, one shown at a
// time, with no tab row of its own (the folder-tab strip below it switches
// the pages). It fills its parent's width above a band kept for the strip.
#pragma once

#include "app/shell/command_table.h"
#include "host/prompts.h"
#include "platform/net/snmp.h"

#include <QStackedWidget>

namespace nivlor {

class CNetworkPage;
class CRegistryPage;
class CProcessPage;
class CNetstatPage;

class CMainSheet : public QStackedWidget {
    Q_OBJECT

public:
    // prompts tells a sheet without a parent that it cannot lay itself out,
    // and asks the pages' questions; fnLoadNetstatAgent gives the Netstat
    // tab its MIB-II agent.
    CMainSheet(IPrompts& prompts, QWidget* pParent, SnmpExtensionLoader fnLoadNetstatAgent);

    CNetworkPage* Network() const { return m_pNetwork; }
    CRegistryPage* Registry() const { return m_pRegistry; }
    CProcessPage* Process() const { return m_pProcess; }
    CNetstatPage* Netstat() const { return m_pNetstat; }

    // Shows the page; false for an index that names none.
    bool SetActivePage(int nPage);
    int GetActiveIndex() const { return currentIndex(); }
    // Whether a page has been activated once since the sheet was made.
    bool WasActivated(int nPage) const;

    // The height left free below the sheet for the strip.
    void SetBottomBand(int nHeight) { m_nBottomBand = nHeight; }
    // Fills the parent's width between its top and the bottom band.
    void LayOut();

private:
    IPrompts& m_prompts;
    CNetworkPage* m_pNetwork;
    CRegistryPage* m_pRegistry;
    CProcessPage* m_pProcess;
    CNetstatPage* m_pNetstat;
    bool m_abActivated[kPageCount] = {};
    int m_nBottomBand = 0;
};

} // namespace nivlor
