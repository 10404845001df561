// The multi-column tree of the Registry and Process tabs, on Qt's tree view:
// rows keep their insertion order (no sorting), each row is a last child of
// its parent or a last top-level row, and starts collapsed; whole rows are
// selected, a double click expands or collapses one, and a cell too narrow
// for its text shows the whole text as its tooltip. A cell may be asked to
// cut its text in the middle rather than at its end.
#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <vector>

namespace nivlor {

class CTreeListCtrl : public QTreeWidget {
    Q_OBJECT

public:
    explicit CTreeListCtrl(QWidget* pParent = nullptr);

    // Sets column nColumn's title and width, adding columns up to it.
    void SetColumn(int nColumn, const QString& strTitle, int nWidth);
    // The 16 by 16 pictures rows refer to by index.
    void SetImageList(std::vector<QIcon> aImages) { m_aImages = std::move(aImages); }

    // A new last child of pParent, or a new last top-level row for none, with
    // strText in column 0 and picture nImage (-1: none).
    QTreeWidgetItem* InsertItem(const QString& strText, QTreeWidgetItem* pParent, int nImage);
    void SetItemImage(QTreeWidgetItem* pItem, int nImage);
    // Shows the expand button while the row has no children yet.
    void SetHasChildren(QTreeWidgetItem* pItem, bool bHasChildren);
    // The cell's text is cut in its middle when it does not fit.
    static void SetElideMiddle(QTreeWidgetItem* pItem, int nColumn);
    QTreeWidgetItem* GetSelectedItem() const;
    void SelectItem(QTreeWidgetItem* pItem);
    void SetRedraw(bool bRedraw) { setUpdatesEnabled(bRedraw); }

    // Whether the cell's text is wider than the room it is drawn in.
    bool IsCellCut(const QModelIndex& index) const;

protected:
    bool viewportEvent(QEvent* pEvent) override;

private:
    std::vector<QIcon> m_aImages;
};

} // namespace nivlor
