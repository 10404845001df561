/*
 * Puts the process tree on screen for CMainProcess, which fills and changes it through
 * IProcessTree using row handles. InitPage prepares pictures and columns before the first Refresh.
 * Ending a process runs the other way: the selected item is turned into a handle and given to
 * TerminateItem.
 */
#include "app/tabs/process_page.h"

#include "app/tabs/page_list.h"
#include "settings/settings.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>

namespace nivlor {

namespace {

constexpr ColumnLayout kColumns[] = {
    {"Process name", 137}, {"Description", 170}, {"Version", 70},
    {"Manufacturer", 130}, {"Component", 250},
};
constexpr int ID_PROCESS_DELETE = 40046;
constexpr const char* kFullPathTitle = "Full Path";

// A handle is simply the item's address, so it goes stale once DeleteItem or DeleteAllItems has
// destroyed the item.
QTreeWidgetItem* ItemOf(ProcessTreeRow row) {
    return reinterpret_cast<QTreeWidgetItem*>(row);
}

ProcessTreeRow RowOf(QTreeWidgetItem* pItem) {
    return reinterpret_cast<ProcessTreeRow>(pItem);
}

// The one picture of the process rows: three coloured balls.
QIcon ProcessRowPicture() {
    QPixmap picture(16, 16);
    // A new pixmap has undefined contents until it is filled.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor aColours[] = {QColor(220, 40, 40), QColor(40, 170, 60), QColor(40, 80, 220)};
    const QPoint aCentres[] = {QPoint(5, 5), QPoint(11, 5), QPoint(8, 11)};
    for (int n = 0; n < 3; ++n) {
        painter.setBrush(aColours[n]);
        // Radius 4 keeps the balls inside the 16 pixels: the one centred on (11, 5) spans 7 to 15
        // across, and so overlaps its neighbour, which spans 1 to 9.
        painter.drawEllipse(aCentres[n], 4, 4);
    }
    return QIcon(picture);
}

} // namespace

CProcessPage::CProcessPage(IPrompts& prompts, QWidget* pParent)
    : QWidget(pParent), m_pList(MakePageList<CTreeListCtrl>(this, IDC_PROCESS_LIST)),
      m_process(*this, prompts) {
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CProcessPage::OnContextMenu);
}

void CProcessPage::InitPage() {
    m_pList->SetImageList({ProcessRowPicture()});
    for (int n = 0; n < static_cast<int>(std::size(kColumns)); ++n)
        m_pList->SetColumn(n, QString::fromLatin1(kColumns[n].m_pszTitle), kColumns[n].m_nWidth);
    // The keeper counts the header's columns when it is made, so they must all exist by now, with
    // their default widths already set.
    KeepColumnWidths(m_pList, kKeyProcessColumns);
    m_process.Refresh();
    m_pList->show();
}

void CProcessPage::EndSelectedProcess() {
    m_process.TerminateItem(RowOf(m_pList->GetSelectedItem()));
}

void CProcessPage::OnContextMenu(const QPoint&) {
    // The row is taken before the menu opens, so the command applies to what was selected then. A
    // dismissed menu returns null, which never equals pDelete.
    QTreeWidgetItem* pRow = m_pList->GetSelectedItem();
    QMenu menu(m_pList);
    QAction* pDelete = menu.addAction(QStringLiteral("&Delete"));
    pDelete->setData(ID_PROCESS_DELETE);
    if (menu.exec(QCursor::pos()) == pDelete)
        m_process.TerminateItem(RowOf(pRow));
}

void CProcessPage::SetWaitCursor(bool bWait) {
    // Qt stacks override cursors, so each call with true needs one with false, or the wait cursor
    // stays.
    if (bWait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

ProcessTreeRow CProcessPage::InsertItem(const std::string& strText, ProcessTreeRow parent,
                                        int nImage) {
    return RowOf(m_pList->InsertItem(QString::fromLatin1(strText.c_str()), ItemOf(parent), nImage));
}

// Column 0 must be set before column 1, because its title is what marks a path row. A top-level
// row is never treated as one, even if its process is called "Full Path".
void CProcessPage::SetItemText(ProcessTreeRow row, int nColumn, const std::string& strText) {
    QTreeWidgetItem* pItem = ItemOf(row);
    if (!pItem)
        return;
    pItem->setText(nColumn, QString::fromLatin1(strText.c_str()));
    // The path is cut in its middle, so that its file name stays in sight.
    if (nColumn == 1 && pItem->parent() && pItem->text(0) == QLatin1String(kFullPathTitle))
        CTreeListCtrl::SetElideMiddle(pItem, 1);
}

void CProcessPage::DeleteItem(ProcessTreeRow row) {
    // Deleting an item also takes it out of the tree and destroys the rows under it; their handles
    // end with it.
    delete ItemOf(row);
}

void CProcessPage::SelectItem(ProcessTreeRow row) {
    m_pList->SelectItem(ItemOf(row));
}

} // namespace nivlor
