/*
 * Sets up a tree view as a multi-column list and adds pictures, per-cell eliding and tooltips for
 * cut text. A mark stored in a cell tells the delegate how to cut it, and the same delegate
 * supplies the size by which IsCellCut decides whether viewportEvent shows a tooltip. The image
 * list has to be set before rows are inserted, since a picture is looked up once and then stored
 * in the row.
 */
#include "controls/tree_list_ctrl.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace nivlor {

namespace {

// Qt leaves the roles from UserRole upwards to the application.
constexpr int kElideMiddleRole = Qt::UserRole + 1;

// Cuts the marked cells in their middle; every other cell at its end.
class CElidingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* pOption, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(pOption, index);
        // An unmarked cell has no value for this role, which reads as false and leaves the view's
        // elide mode alone.
        if (index.data(kElideMiddleRole).toBool())
            pOption->textElideMode = Qt::ElideMiddle;
    }
};

} // namespace

CTreeListCtrl::CTreeListCtrl(QWidget* pParent) : QTreeWidget(pParent) {
    setHeaderHidden(false);
    setSortingEnabled(false);
    setRootIsDecorated(true);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setIconSize(QSize(16, 16));
    // The view does not own its delegate; the parent passed here frees it.
    setItemDelegate(new CElidingDelegate(this));
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    setColumnCount(0);
}

void CTreeListCtrl::SetColumn(int nColumn, const QString& strTitle, int nWidth) {
    // Columns are only ever added: SetColumn(2, ...) on an empty control makes three, the first
    // two still untitled.
    if (columnCount() <= nColumn)
        setColumnCount(nColumn + 1);
    QTreeWidgetItem* pHeader = headerItem();
    pHeader->setText(nColumn, strTitle);
    pHeader->setTextAlignment(nColumn, Qt::AlignLeft | Qt::AlignVCenter);
    setColumnWidth(nColumn, nWidth);
}

QTreeWidgetItem* CTreeListCtrl::InsertItem(const QString& strText, QTreeWidgetItem* pParent,
                                           int nImage) {
    QTreeWidgetItem* pItem = pParent ? new QTreeWidgetItem(pParent) : new QTreeWidgetItem(this);
    pItem->setText(0, strText);
    SetItemImage(pItem, nImage);
    return pItem;
}

void CTreeListCtrl::SetItemImage(QTreeWidgetItem* pItem, int nImage) {
    // With three images, 0 to 2 give a picture, while -1 and 3 clear it. The sign is tested before
    // the cast, which would turn -1 into a huge index.
    const bool bKnown = nImage >= 0 && static_cast<std::size_t>(nImage) < m_aImages.size();
    pItem->setIcon(0, bKnown ? m_aImages[static_cast<std::size_t>(nImage)] : QIcon());
}

void CTreeListCtrl::SetHasChildren(QTreeWidgetItem* pItem, bool bHasChildren) {
    // A forced indicator lets a row be expanded before its children exist; the other policy shows
    // one only once there are children.
    pItem->setChildIndicatorPolicy(bHasChildren ? QTreeWidgetItem::ShowIndicator
                                                : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void CTreeListCtrl::SetElideMiddle(QTreeWidgetItem* pItem, int nColumn) {
    pItem->setData(nColumn, kElideMiddleRole, true);
}

QTreeWidgetItem* CTreeListCtrl::GetSelectedItem() const {
    const QList<QTreeWidgetItem*> apSelected = selectedItems();
    // Single selection allows one row at most, so the front one is the selection.
    return apSelected.isEmpty() ? nullptr : apSelected.front();
}

void CTreeListCtrl::SelectItem(QTreeWidgetItem* pItem) {
    setFocus();
    setCurrentItem(pItem);
}

bool CTreeListCtrl::IsCellCut(const QModelIndex& index) const {
    if (!index.isValid())
        return false;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    const QSize needed = itemDelegateForIndex(index)->sizeHint(option, index);
    // The delegate's size counts icon and margins too. A cell that needs 120 pixels in a room of
    // 90 is cut; one that needs exactly 90 is not.
    return needed.width() > option.rect.width();
}

bool CTreeListCtrl::viewportEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::ToolTip) {
        const auto* pHelp = static_cast<QHelpEvent*>(pEvent);
        const QModelIndex index = indexAt(pHelp->pos());
        if (IsCellCut(index))
            QToolTip::showText(pHelp->globalPos(), index.data(Qt::DisplayRole).toString(),
                               viewport(), visualRect(index));
        else
            QToolTip::hideText();
        // Reported as handled, so that the view does not go on to its own tooltip. Over empty
        // space the index is invalid, which counts as not cut and hides the tip.
        return true;
    }
    return QTreeWidget::viewportEvent(pEvent);
}

} // namespace nivlor
