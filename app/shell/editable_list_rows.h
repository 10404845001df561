// The rows of an editable one-column list without a widget: the rows typed so
// far, the trailing empty row that takes a new one, the refusal of a text
// another row already holds (compared without regard to case) and of a text
// the list's check turns down, deletion and moving rows up and down.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace nivlor {

enum class RowEditResult {
    Changed,   // the row holds the new text (or, given an empty text, is gone)
    Unchanged, // the same text as before, or an empty text for the empty row
    Duplicate, // another row holds the text; the row keeps its previous text
    Refused,   // the check turned the text down; the row keeps its previous text
};

class CEditableListRows {
public:
    // Returns an empty text for a text the list may hold, else why not.
    using TextCheck = std::function<std::string(const std::string&)>;

    void SetCheck(TextCheck fnCheck) { m_fnCheck = std::move(fnCheck); }
    void SetRows(std::vector<std::string> astrRows) { m_astrRows = std::move(astrRows); }
    // The typed rows, without the trailing empty row.
    const std::vector<std::string>& Rows() const { return m_astrRows; }
    int RowCount() const { return static_cast<int>(m_astrRows.size()); }
    // Including the trailing empty row.
    int DisplayedRowCount() const { return RowCount() + 1; }
    // The trailing empty row's text is empty.
    std::string TextOf(int nRow) const;

    // nRow == RowCount() is the trailing empty row: a text there adds a row.
    // An empty text for a typed row deletes it.
    RowEditResult SetText(int nRow, const std::string& strText);
    // Why the check turned the last refused text down.
    const std::string& RefusalText() const { return m_strRefusal; }

    // The row other than nExcept that holds strText without regard to case, or -1.
    int FindText(const std::string& strText, int nExcept) const;

    // Deletes the typed rows among anRows; true when any was deleted.
    bool Delete(std::vector<int> anRows);
    // True when the row moved; the first typed row cannot move up, the last
    // cannot move down, and the trailing empty row never moves.
    bool MoveUp(int nRow);
    bool MoveDown(int nRow);

private:
    std::vector<std::string> m_astrRows;
    TextCheck m_fnCheck;
    std::string m_strRefusal;
};

} // namespace nivlor
