/*
 * Draws the monitor's recorded rows as a two-level tree. The timer calls Tick and then ShowRows,
 * and a successful deletion calls ShowRows too, which compares the rows with the copy in m_aShown
 * and rebuilds the tree when they differ. A rebuild destroys the tree items, so open locations and
 * the selected item are carried across by name. InitPage has to come first, as it sets the
 * pictures and columns and starts the timer.
 */
#include "app/tabs/registry_page.h"

#include "app/common/latin1_text.h"
#include "app/common/resource_pictures.h"
#include "app/tabs/page_list.h"
#include "settings/settings.h"

#include <QMenu>
#include <QPainter>
#include <set>

namespace nivlor {

namespace {

// These are positions in the vector RegistryPictures returns, where 0 is the blank picture.
// Changing one means changing the order there as well.
constexpr int kImageLocation = 1;
constexpr int kImageItem = 2;
constexpr int kImageFileLocation = 3;
constexpr int kImageFolderLocation = 4;
constexpr int kImageLinesLocation = 5;

int LocationPicture(const RegistryLocationRow& location) {
    // The kind is tested before the file flag, so a folder or a file of lines keeps its own
    // picture whatever the flag says.
    if (location.m_strKind == kKindFolderFiles)
        return kImageFolderLocation;
    if (location.m_strKind == kKindWholeFileLines)
        return kImageLinesLocation;
    return location.m_bFileLocation ? kImageFileLocation : kImageLocation;
}

// The tab's pictures: blank, a registry cube, a text value, a notepad page,
// and from resources/bitmaps a start-up folder and a file of start-up lines.
std::vector<QIcon> RegistryPictures() {
    std::vector<QIcon> aIcons;
    // The loop makes pictures 0 to 3; the two bitmaps appended after it land at 4 and 5, as the
    // constants expect.
    for (int n = 0; n < 4; ++n) {
        QPixmap picture(16, 16);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        switch (n) {
        case kImageLocation:
            painter.setBrush(QColor(70, 110, 200));
            // Top, left and right faces share the corner (8, 8), and their three shades make the
            // cube look solid.
            painter.drawPolygon(QPolygon({{2, 5}, {8, 2}, {14, 5}, {8, 8}}));
            painter.setBrush(QColor(40, 70, 160));
            painter.drawPolygon(QPolygon({{2, 5}, {8, 8}, {8, 14}, {2, 11}}));
            painter.setBrush(QColor(100, 140, 230));
            painter.drawPolygon(QPolygon({{8, 8}, {14, 5}, {14, 11}, {8, 14}}));
            break;
        case kImageItem:
            painter.setPen(QColor(160, 30, 30));
            painter.setFont(QFont(QStringLiteral("sans"), 7, QFont::Bold));
            painter.drawRect(1, 3, 13, 10);
            painter.drawText(QRect(1, 3, 14, 10), Qt::AlignCenter, QStringLiteral("ab"));
            break;
        case kImageFileLocation:
            painter.setBrush(Qt::white);
            painter.drawRect(3, 1, 10, 14);
            // Text lines fall at y = 4, 7 and 10; the next, 13, is past the limit.
            for (int y = 4; y <= 12; y += 3)
                painter.drawLine(5, y, 11, y);
            break;
        default:
            break;
        }
        aIcons.emplace_back(picture);
    }
    aIcons.emplace_back(LoadBitmap(QStringLiteral("startup_folder")));
    aIcons.emplace_back(LoadBitmap(QStringLiteral("startup_lines")));
    return aIcons;
}

} // namespace

CRegistryPage::CRegistryPage(IPrompts& prompts, ILogWindow* pLogWindow, QWidget* pParent)
    : QWidget(pParent), m_pList(MakePageList<CTreeListCtrl>(this, IDC_REGISTRY_LIST)),
      m_monitor(prompts, pLogWindow) {
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CRegistryPage::OnContextMenu);
    // The timer is only set up here. Ticks begin with InitPage, so the monitor is not ticked for a
    // page that was never opened.
    m_timer.setInterval(kRegmonTickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &CRegistryPage::OnTimer);
}

void CRegistryPage::InitPage() {
    m_timer.start();
    m_pList->SetImageList(RegistryPictures());
    m_pList->SetColumn(0, QStringLiteral("Key/Parameter"), 170);
    m_pList->SetColumn(1, QStringLiteral("Value"), 300);
    KeepColumnWidths(m_pList, kKeyRegistryColumns);
    // Everything up to the tree, before the services check, which may delete.
    m_monitor.Initialise();
    ShowRows();
    m_pList->show();
}

void CRegistryPage::OnTimer() {
    m_monitor.Tick();
    ShowRows();
}

void CRegistryPage::ShowRows() {
    const std::vector<RegistryLocationRow>& aRows = m_monitor.Rows().Rows();
    // Without this test the tree would be rebuilt on each tick. The count is tested as well, so
    // that an empty tree is not taken as already shown.
    if (m_pList->topLevelItemCount() > 0 && aRows == m_aShown)
        return;
    // Locations are remembered by their text, so two with the same name would both open again if
    // one was open.
    std::set<std::string> setOpen;
    for (int n = 0; n < m_pList->topLevelItemCount(); ++n)
        if (m_pList->topLevelItem(n)->isExpanded())
            setOpen.insert(ToLatin1(m_pList->topLevelItem(n)->text(0)));
    std::string strLocation, strItem, strValue;
    // The names are copied out before clear() deletes the row they come from. A selected location
    // row gives false, so that selection is not restored.
    const bool bSelected = SelectedItem(strLocation, strItem, strValue);

    m_pList->SetRedraw(false);
    m_pList->clear();
    for (const RegistryLocationRow& location : aRows) {
        QTreeWidgetItem* pLocation =
            m_pList->InsertItem(FromLatin1(location.m_strName), nullptr, LocationPicture(location));
        m_pList->SetHasChildren(pLocation, true);
        pLocation->setText(1, FromLatin1(location.m_strNote));
        for (const RegistryItemRow& item : location.m_aItems) {
            // A placeholder row passes -1 in place of a picture index.
            QTreeWidgetItem* pItem = m_pList->InsertItem(FromLatin1(item.m_strName), pLocation,
                                                         item.IsPlaceholder() ? -1 : kImageItem);
            pItem->setText(1, FromLatin1(item.m_strValue));
            // The value is left out of the match, so an item whose value has just changed stays
            // selected. If several rows match, the last one ends up current.
            if (bSelected && location.m_strName == strLocation && item.m_strName == strItem)
                m_pList->setCurrentItem(pItem);
        }
        if (setOpen.count(location.m_strName))
            pLocation->setExpanded(true);
    }
    m_pList->SetRedraw(true);
    // aRows refers to the monitor's own rows, which later ticks may change; a copy is needed to
    // notice that.
    m_aShown = aRows;
}

bool CRegistryPage::SelectedItem(std::string& strLocation, std::string& strItem,
                                 std::string& strValue) const {
    QTreeWidgetItem* pRow = m_pList->GetSelectedItem();
    // Only rows with a parent are items; a location is a top-level row. On false the three strings
    // are left as they were.
    if (!pRow || !pRow->parent())
        return false;
    strLocation = ToLatin1(pRow->parent()->text(0));
    strItem = ToLatin1(pRow->text(0));
    strValue = ToLatin1(pRow->text(1));
    return true;
}

void CRegistryPage::DeleteSelectedEntry() {
    std::string strLocation, strItem, strValue;
    if (!SelectedItem(strLocation, strItem, strValue))
        return;
    // Showing the rows here makes the deletion visible at once and not at the next tick.
    if (m_monitor.DeleteEntry(strLocation, strItem, strValue))
        ShowRows();
}

void CRegistryPage::OnContextMenu(const QPoint&) {
    std::string strLocation, strItem, strValue;
    // Neither a location nor the placeholder row gets a menu.
    if (!SelectedItem(strLocation, strItem, strValue) ||
        RegistryItemRow{strItem, strValue}.IsPlaceholder())
        return;
    QMenu menu(m_pList);
    QAction* pDelete = menu.addAction(QStringLiteral("&Delete"));
    // The timer can tick and rebuild the tree while the menu is open. DeleteSelectedEntry
    // therefore reads the selection afresh, and no item pointer is held across exec.
    if (menu.exec(QCursor::pos()) == pDelete)
        DeleteSelectedEntry();
}

} // namespace nivlor
