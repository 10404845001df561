/*
 * Runs the log list and its context menu. A right click reaches OnContextMenu, which takes the
 * selected line, builds the menu and passes the chosen action's id with that line to RunCommand.
 * The copy commands extract a field or join lines and end in CopyTextToClipboard; the others act
 * on the list itself. Lines are turned into single-byte strings on the way out of the list and
 * back again for the clipboard.
 */
#include "app/tabs/network_page.h"

#include "app/common/latin1_text.h"
#include "app/tabs/page_list.h"
#include "host/command_states.h"
#include "report/log_line_fields.h"
#include "report/log_marks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <span>
#include <vector>

namespace nivlor {

namespace {

struct MenuItem {
    const char* m_pszText;
    int m_nId;
};
// The items a single line of each class adds.
constexpr MenuItem kTimeItems[] = {{"Copy date/&time", ID_LOG_COPY_TIME}};
constexpr MenuItem kSourceItems[] = {{"Copy h&acker IP", ID_LOG_COPY_IP},
                                     {"Copy ha&cker DNS", ID_LOG_COPY_DNS}};
constexpr MenuItem kPortsItems[] = {{"Copy &ports", ID_LOG_COPY_PORTS}};

// The id travels in the action's data, where OnContextMenu reads it back. The menu owns the
// action, so the returned pointer is good only as long as the menu.
QAction* AddItem(QMenu& menu, const char* pszText, int nId) {
    QAction* pAction = menu.addAction(QString::fromLatin1(pszText));
    pAction->setData(nId);
    return pAction;
}

std::string LineText(const QListWidgetItem* pItem) {
    return ToLatin1(pItem->text());
}

} // namespace

CNetworkPage::CNetworkPage(QWidget* pParent)
    : QWidget(pParent), m_pList(MakePageList<QListWidget>(this, IDC_LOG_LIST)),
      m_logWindow(m_pList) {
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setUniformItemSizes(true);
    m_pList->setSortingEnabled(false);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pList, &QWidget::customContextMenuRequested, this, &CNetworkPage::OnContextMenu);
}

void CNetworkPage::InitPage() {
    g_nClearEnabled = 1;
}

void CNetworkPage::ClearLog() {
    m_pList->setUpdatesEnabled(false);
    m_pList->clear();
    m_pList->setUpdatesEnabled(true);
    // Both globals describe lines that are now gone: the banner is no longer in the log, and line
    // numbers start again at 0.
    g_bBannerInLog = false;
    g_nFirstUnmailedLine = 0;
}

std::string CNetworkPage::SingleSelectedLine() const {
    // An empty string stands for no single line. The second test is needed because a list can have
    // no current item, which LineText would dereference.
    if (m_pList->selectedItems().size() != 1 || !m_pList->currentItem())
        return "";
    return LineText(m_pList->currentItem());
}

// The menu has the list as its parent and a unique_ptr as its owner. Deleting it through the
// pointer also takes it off the parent's children, so it is not deleted twice.
std::unique_ptr<QMenu> CNetworkPage::MakeContextMenu() {
    auto pMenu = std::make_unique<QMenu>(m_pList);
    const bool bEmpty = m_pList->count() == 0;
    AddItem(*pMenu, "&Copy", ID_LOG_COPY)->setEnabled(!bEmpty);
    AddItem(*pMenu, "Copy &all", ID_LOG_COPY_ALL)->setEnabled(!bEmpty);
    pMenu->addSeparator();
    AddItem(*pMenu, "&Select all", ID_LOG_SELECT_ALL)->setEnabled(!bEmpty);
    AddItem(*pMenu, "Clear &log window", ID_LOG_CLEAR)->setEnabled(!bEmpty);
    if (m_pList->selectedItems().size() != 1)
        return pMenu;
    std::span<const MenuItem> items;
    // Only classes 1, 3 and 5 add items. Other lines leave before the second separator, so the
    // menu never ends in one.
    switch (ClassifyLine(SingleSelectedLine())) {
    case 1:
        items = kTimeItems;
        break;
    case 3:
        items = kSourceItems;
        break;
    case 5:
        items = kPortsItems;
        break;
    default:
        return pMenu;
    }
    pMenu->addSeparator();
    for (const MenuItem& item : items)
        AddItem(*pMenu, item.m_pszText, item.m_nId);
    return pMenu;
}

void CNetworkPage::OnContextMenu(const QPoint&) {
    // exec runs its own event loop, in which lines may arrive or the selection may change; hence
    // the text is copied first.
    const std::string strLine = SingleSelectedLine();
    std::unique_ptr<QMenu> pMenu = MakeContextMenu();
    // The command is chosen on the line as it was when the menu opened.
    if (QAction* pChosen = pMenu->exec(QCursor::pos()))
        RunCommand(pChosen->data().toInt(), strLine);
}

// Only the four field commands use strLine. Copy, copy all, select all and clear work on the list
// as it is when they run.
void CNetworkPage::RunCommand(int nId, const std::string& strLine) {
    switch (nId) {
    case ID_LOG_COPY_TIME:
    case ID_LOG_COPY_PORTS:
        // For a time line and a ports line alike, the text to copy is the Value field, so both
        // commands share this branch.
        CopyTextToClipboard(ExtractField(strLine, LogLineField::Value));
        break;
    case ID_LOG_COPY_IP:
        CopyTextToClipboard(ExtractField(strLine, LogLineField::Address));
        break;
    case ID_LOG_COPY_DNS:
        CopyTextToClipboard(ExtractField(strLine, LogLineField::HostName));
        break;
    case ID_LOG_COPY: {
        // List order, not the order in which the lines were picked.
        std::vector<std::string> aLines;
        // The scan stops as soon as kMaxCopiedLines selected lines are found, so later ones are
        // left out without a message.
        for (int n = 0; n < m_pList->count() && aLines.size() < kMaxCopiedLines; ++n)
            if (m_pList->item(n)->isSelected())
                aLines.push_back(LineText(m_pList->item(n)));
        CopyTextToClipboard(JoinLogLines(aLines, kMaxCopiedLines));
        break;
    }
    case ID_LOG_COPY_ALL: {
        std::vector<std::string> aLines;
        aLines.reserve(static_cast<std::size_t>(m_pList->count()));
        for (int n = 0; n < m_pList->count(); ++n)
            aLines.push_back(LineText(m_pList->item(n)));
        // The limit passed is the number of lines itself, so unlike the copy of a selection this
        // one has no cap.
        CopyTextToClipboard(JoinLogLines(aLines, aLines.size()));
        break;
    }
    case ID_LOG_SELECT_ALL:
        m_pList->selectAll();
        break;
    case ID_LOG_CLEAR:
        ClearLog();
        break;
    default:
        break;
    }
}

void CNetworkPage::CopyTextToClipboard(const std::string& strText) {
    QGuiApplication::clipboard()->setText(FromLatin1(strText));
}

} // namespace nivlor
