// The Process tab: the running processes (list 1052). The list and its
// commands come with the process data.
#pragma once

#include <QTreeWidget>
#include <QWidget>

namespace nivlor {

inline constexpr int IDC_PROCESS_LIST = 1052;

class CProcessPage : public QWidget {
    Q_OBJECT

public:
    explicit CProcessPage(QWidget* pParent = nullptr);

    QTreeWidget* List() const { return m_pList; }
    void InitPage() {}
    // Command 40040 on this tab.
    void RebuildList() {}
    // Command 40046 on this tab.
    void EndSelectedProcess() {}

private:
    QTreeWidget* m_pList;
};

} // namespace nivlor
