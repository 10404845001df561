// The Registry tab: the registry monitor's entries as a tree (list 346).
// The entries and the monitor come with the registry watcher.
#pragma once

#include <QTreeWidget>
#include <QWidget>

namespace nivlor {

inline constexpr int IDC_REGISTRY_LIST = 346;

class CRegistryPage : public QWidget {
    Q_OBJECT

public:
    explicit CRegistryPage(QWidget* pParent = nullptr);

    QTreeWidget* List() const { return m_pList; }
    void InitPage() {}
    // Command 40046 on this tab.
    void DeleteSelectedEntry() {}

private:
    QTreeWidget* m_pList;
};

} // namespace nivlor
