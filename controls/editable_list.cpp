/*
 * Edits a column of strings in place. The strings live in m_rows, and ShowRows rebuilds the list
 * widget from them after a change. A single line editor is laid over the row being edited, whose
 * index is m_nEditedRow, or -1 when no edit is open. Buttons, double clicks and keys lead to the
 * same methods, and the delete and move commands first finish an open edit and give up if its text
 * is refused.
 */
#include "controls/editable_list.h"

#include "settings/settings.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace nivlor {

namespace {

// For "Create a new item\nNew" the tooltip is "New". QStringList::value gives an empty string for
// a part that is not there, so a prompt without a newline just has no tooltip.
QString PromptPart(const char* pszPrompt, bool bTooltip) {
    const QStringList parts = QString::fromLatin1(pszPrompt).split(QLatin1Char('\n'));
    return bTooltip ? parts.value(1) : parts.value(0);
}

} // namespace

CEditableListCtrl::CEditableListCtrl(IPrompts& prompts, QWidget* pParent)
    : QWidget(pParent), m_prompts(prompts) {
    m_pNew = MakeCommandButton(kNewItemPrompt, QStringLiteral("+"));
    m_pDelete = MakeCommandButton(kDeleteItemPrompt, QStringLiteral("\u2715"));
    m_pMoveUp = MakeCommandButton(kMoveUpPrompt, QStringLiteral("\u2191"));
    m_pMoveDown = MakeCommandButton(kMoveDownPrompt, QStringLiteral("\u2193"));
    m_pNew->setObjectName(QStringLiteral("new"));
    m_pDelete->setObjectName(QStringLiteral("delete"));
    m_pMoveUp->setObjectName(QStringLiteral("moveUp"));
    m_pMoveDown->setObjectName(QStringLiteral("moveDown"));

    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("rows"));
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Qt's own item editor stays off, so that typed text reaches the rows only through m_pEditor
    // and FinishEditing.
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->installEventFilter(this);
    // A child of the viewport, because visualItemRect gives its rectangles in viewport
    // coordinates.
    m_pEditor = new QLineEdit(m_pList->viewport());
    m_pEditor->setObjectName(QStringLiteral("editor"));
    m_pEditor->hide();
    m_pEditor->installEventFilter(this);

    connect(m_pNew, &QToolButton::clicked, this, &CEditableListCtrl::OnNew);
    connect(m_pDelete, &QToolButton::clicked, this, &CEditableListCtrl::OnDelete);
    connect(m_pMoveUp, &QToolButton::clicked, this, &CEditableListCtrl::OnMoveUp);
    connect(m_pMoveDown, &QToolButton::clicked, this, &CEditableListCtrl::OnMoveDown);
    connect(m_pList, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* pItem) { EditRow(m_pList->row(pItem)); });
    // Qt emits this on loss of focus as well as on Return, so clicking elsewhere commits the text.
    connect(m_pEditor, &QLineEdit::editingFinished, this, [this] { FinishEditing(); });

    auto* pCommands = new QHBoxLayout;
    pCommands->setContentsMargins(0, 0, 0, 0);
    pCommands->addStretch();
    for (QToolButton* pButton : {m_pNew, m_pDelete, m_pMoveUp, m_pMoveDown})
        pCommands->addWidget(pButton);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(2);
    pLayout->addLayout(pCommands);
    pLayout->addWidget(m_pList);
    ShowRows(-1);
}

QToolButton* CEditableListCtrl::MakeCommandButton(const char* pszPrompt, const QString& strGlyph) {
    auto* pButton = new QToolButton(this);
    pButton->setText(strGlyph);
    pButton->setAutoRaise(true);
    pButton->setToolTip(PromptPart(pszPrompt, true));
    pButton->setStatusTip(PromptPart(pszPrompt, false));
    return pButton;
}

// Rebuilds the list so that rows already shown get the picture. The current row is kept, but a
// selection of several rows is lost.
void CEditableListCtrl::SetRowPicture(const QPixmap& picture) {
    m_rowPicture = picture;
    ShowRows(m_pList->currentRow());
}

// An open edit is dropped, not committed, since its index belongs to the old rows. RowsChanged is
// not emitted for rows set by the caller.
void CEditableListCtrl::SetRows(std::vector<std::string> astrRows) {
    CancelEditing();
    m_rows.SetRows(std::move(astrRows));
    ShowRows(-1);
}

// Clearing the list also clears its selection; an index out of range, such as -1, leaves it
// without a chosen row.
void CEditableListCtrl::ShowRows(int nCurrent) {
    m_pList->clear();
    for (int nRow = 0; nRow < m_rows.DisplayedRowCount(); ++nRow) {
        // Passing the list as parent appends the item to it, so the items stand in row order.
        auto* pItem = new QListWidgetItem(QString::fromStdString(m_rows.TextOf(nRow)), m_pList);
        if (!m_rowPicture.isNull())
            pItem->setIcon(QIcon(m_rowPicture));
    }
    if (nCurrent >= 0 && nCurrent < m_pList->count())
        m_pList->setCurrentRow(nCurrent);
}

void CEditableListCtrl::EditRow(int nRow) {
    // Checked against the displayed rows, not RowCount(), so that the trailing empty row can be
    // edited.
    if (nRow < 0 || nRow >= m_rows.DisplayedRowCount())
        return;
    // Only one editor exists: a refused text keeps it on its old row and the new row is not
    // opened.
    if (IsEditing() && !FinishEditing())
        return;
    // Set before PlaceEditor, which reads it to find the item to cover.
    m_nEditedRow = nRow;
    m_pList->setCurrentRow(nRow);
    m_pEditor->setText(QString::fromStdString(m_rows.TextOf(nRow)));
    PlaceEditor();
    m_pEditor->show();
    m_pEditor->selectAll();
    m_pEditor->setFocus();
}

void CEditableListCtrl::PlaceEditor() {
    QListWidgetItem* pItem = m_pList->item(m_nEditedRow);
    if (!pItem)
        return;
    QRect rect = m_pList->visualItemRect(pItem);
    // Moves the left edge past the icon and a gap of 4 pixels, so the picture stays visible beside
    // the editor.
    if (!m_rowPicture.isNull())
        rect.setLeft(rect.left() + m_pList->iconSize().width() + 4);
    m_pEditor->setGeometry(rect);
}

bool CEditableListCtrl::IsEditing() const {
    return m_nEditedRow >= 0;
}

// True means that no edit is left open, also when there was none to begin with. A call that
// arrives while another is still at work gets false and changes nothing.
bool CEditableListCtrl::FinishEditing() {
    if (!IsEditing() || m_bFinishing)
        return !IsEditing();
    m_bFinishing = true;
    const int nRow = m_nEditedRow;
    const std::string strText = m_pEditor->text().trimmed().toStdString();
    const RowEditResult result = m_rows.SetText(nRow, strText);
    bool bDone = true;
    switch (result) {
    // bDone stays true: the editor closes and ShowRows puts the stored text back on screen. A
    // refused text instead clears it and keeps the editor open.
    case RowEditResult::Duplicate:
        m_prompts.MessageBox(kDuplicateItemText, kAppName, MessageButtons::Ok,
                             MessageIcon::Exclamation, false);
        break;
    case RowEditResult::Refused:
        m_prompts.MessageBox(m_rows.RefusalText(), kAppName, MessageButtons::Ok,
                             MessageIcon::Exclamation, false);
        bDone = false;
        break;
    case RowEditResult::Changed:
    case RowEditResult::Unchanged:
        break;
    }
    if (bDone) {
        m_nEditedRow = -1;
        m_pEditor->hide();
        // The row count may have shrunk, so the index is held to the last row: row 2 with two rows
        // left becomes 1.
        ShowRows(std::min(nRow, m_rows.DisplayedRowCount() - 1));
        m_pList->setFocus();
    } else {
        m_pEditor->show();
        m_pEditor->selectAll();
        m_pEditor->setFocus();
    }
    // Cleared before the signal, so a receiver of RowsChanged finds the edit closed and may open
    // or finish another.
    m_bFinishing = false;
    if (result == RowEditResult::Changed)
        emit RowsChanged();
    return bDone;
}

void CEditableListCtrl::CancelEditing() {
    if (!IsEditing())
        return;
    // Must come before hide(): hiding takes the focus away, and the editingFinished this can cause
    // would otherwise commit the text being cancelled.
    m_nEditedRow = -1;
    m_pEditor->hide();
}

// Adds no row itself: it opens the trailing empty one, and the entry is made when its text is
// taken.
void CEditableListCtrl::OnNew() {
    EditRow(m_rows.RowCount());
}

void CEditableListCtrl::OnDelete() {
    if (IsEditing() && !FinishEditing())
        return;
    std::vector<int> anRows;
    // The row numbers are copied out first, as ShowRows later destroys the items they come from.
    for (const QModelIndex& index : m_pList->selectionModel()->selectedRows())
        anRows.push_back(index.row());
    const int nCurrent = m_pList->currentRow();
    if (!m_rows.Delete(anRows))
        return;
    // Keeps the current position where possible: with row 4 current and three rows left, row 2
    // becomes current.
    ShowRows(std::min(nCurrent, m_rows.DisplayedRowCount() - 1));
    emit RowsChanged();
}

void CEditableListCtrl::OnMoveUp() {
    if (IsEditing() && !FinishEditing())
        return;
    // Read after the edit has been finished, because that rebuilds the list and sets the current
    // row.
    const int nRow = m_pList->currentRow();
    // The current row follows the moved entry, from 2 to 1 for example, so repeated clicks carry
    // it on. A move emits no RowsChanged.
    if (m_rows.MoveUp(nRow))
        ShowRows(nRow - 1);
}

void CEditableListCtrl::OnMoveDown() {
    if (IsEditing() && !FinishEditing())
        return;
    const int nRow = m_pList->currentRow();
    if (m_rows.MoveDown(nRow))
        ShowRows(nRow + 1);
}

// Returning true consumes the key; keys not handled here go on, so the arrows still move through
// the list.
bool CEditableListCtrl::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (pEvent->type() != QEvent::KeyPress)
        return QWidget::eventFilter(pObject, pEvent);
    const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
    // Consumed, so that Escape ends just the edit and does not go on to close a dialog around the
    // list.
    if (pObject == m_pEditor && nKey == Qt::Key_Escape) {
        CancelEditing();
        m_pList->setFocus();
        return true;
    }
    // Taken here, so that the sheet's default button does not end it too.
    if (pObject == m_pEditor && (nKey == Qt::Key_Return || nKey == Qt::Key_Enter)) {
        FinishEditing();
        return true;
    }
    if (pObject == m_pList) {
        switch (nKey) {
        case Qt::Key_Delete:
            OnDelete();
            return true;
        case Qt::Key_Insert:
            OnNew();
            return true;
        case Qt::Key_F2:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Without a current row this passes -1, which EditRow ignores.
            EditRow(m_pList->currentRow());
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(pObject, pEvent);
}

} // namespace nivlor
