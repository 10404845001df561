// A one-column list whose rows are edited in place, with a trailing empty row
// that takes a new entry and its own New, Delete, Move Up and Move Down
// commands. A text another row holds (without regard to case) is refused and
// the row gets back its previous text; a text the list's check turns down is
// refused and stays in the editor to be mended.
#pragma once

#include "app/shell/editable_list_rows.h"
#include "host/prompts.h"

#include <QPixmap>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QToolButton;

namespace nivlor {

inline constexpr const char* kDuplicateItemText =
    "This item is already part of the list, please use another name";
// Each command's prompt: the status text, a newline, the tooltip.
inline constexpr const char* kNewItemPrompt = "Create a new item\nNew";
inline constexpr const char* kDeleteItemPrompt = "Delete the selected items\nDelete (Delete)";
inline constexpr const char* kMoveUpPrompt = "Move the item one up\nMove Up";
inline constexpr const char* kMoveDownPrompt = "Move the item one down\nMove Down";

class CEditableListCtrl : public QWidget {
    Q_OBJECT

public:
    CEditableListCtrl(IPrompts& prompts, QWidget* pParent = nullptr);

    void SetCheck(CEditableListRows::TextCheck fnCheck) { m_rows.SetCheck(std::move(fnCheck)); }
    void SetRowPicture(const QPixmap& picture);
    void SetRows(std::vector<std::string> astrRows);
    // The typed rows, without the trailing empty row.
    const std::vector<std::string>& Rows() const { return m_rows.Rows(); }

    // Opens the in-place editor on a row; RowCount() is the trailing empty row.
    void EditRow(int nRow);
    bool IsEditing() const;
    QLineEdit* Editor() const { return m_pEditor; }
    // Takes the editor's text. False when it was refused and stays in the editor.
    bool FinishEditing();
    void CancelEditing();

    QListWidget* List() const { return m_pList; }
    QToolButton* NewButton() const { return m_pNew; }
    QToolButton* DeleteButton() const { return m_pDelete; }
    QToolButton* MoveUpButton() const { return m_pMoveUp; }
    QToolButton* MoveDownButton() const { return m_pMoveDown; }

public slots:
    void OnNew();
    void OnDelete();
    void OnMoveUp();
    void OnMoveDown();

signals:
    // After a row has been edited or deleted.
    void RowsChanged();

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    QToolButton* MakeCommandButton(const char* pszPrompt, const QString& strGlyph);
    void ShowRows(int nCurrent);
    void PlaceEditor();

    IPrompts& m_prompts;
    CEditableListRows m_rows;
    QListWidget* m_pList = nullptr;
    QLineEdit* m_pEditor = nullptr;
    QToolButton* m_pNew = nullptr;
    QToolButton* m_pDelete = nullptr;
    QToolButton* m_pMoveUp = nullptr;
    QToolButton* m_pMoveDown = nullptr;
    QPixmap m_rowPicture;
    int m_nEditedRow = -1;
    // A message box takes the focus from the editor; that is no second commit.
    bool m_bFinishing = false;
};

} // namespace nivlor
