// The Process tab: the running processes as a tree (list 1052), one row per
// process with its version information and detail rows under it, built by
// CMainProcess at the first activation and at each Refresh; a process is
// ended from the context menu or the Remove command.
#pragma once

#include "controls/tree_list_ctrl.h"
#include "host/prompts.h"
#include "inspect/main_process.h"
#include "inspect/process_tree.h"

#include <QWidget>

namespace nivlor {

inline constexpr int IDC_PROCESS_LIST = 1052;

class CProcessPage : public QWidget, private IProcessTree {
    Q_OBJECT

public:
    // prompts asks the confirmation and shows the failures; it must outlive the page.
    explicit CProcessPage(IPrompts& prompts, QWidget* pParent = nullptr);

    CTreeListCtrl* List() const { return m_pList; }
    // Columns, styles and the first list.
    void InitPage();
    // Command 40040 on this tab.
    void RebuildList() { m_process.Refresh(); }
    // Command 40046 on this tab, and the context menu's "&Delete".
    void EndSelectedProcess();

private:
    void OnContextMenu(const QPoint& position);

    // IProcessTree, on the user-interface thread.
    void SetWaitCursor(bool bWait) override;
    void SetRedraw(bool bRedraw) override { m_pList->SetRedraw(bRedraw); }
    void DeleteAllItems() override { m_pList->clear(); }
    ProcessTreeRow InsertItem(const std::string& strText, ProcessTreeRow parent,
                              int nImage) override;
    void SetItemText(ProcessTreeRow row, int nColumn, const std::string& strText) override;
    void DeleteItem(ProcessTreeRow row) override;
    void SelectItem(ProcessTreeRow row) override;

    CTreeListCtrl* m_pList;
    CMainProcess m_process;
};

} // namespace nivlor
