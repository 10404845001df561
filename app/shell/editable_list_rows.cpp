/*
 * Holds the typed rows as a plain vector and applies each edit to it by row index. SetText() turns
 * one text into an addition, a replacement or a deletion, and asks FindText() and then the
 * optional check before it stores anything. Erasing a row shifts the later ones down, so indexes
 * taken before a deletion no longer fit.
 */
#include "app/shell/editable_list_rows.h"

#include <algorithm>
#include <strings.h>

namespace nivlor {

std::string CEditableListRows::TextOf(int nRow) const {
    if (nRow < 0 || nRow >= RowCount())
        return {};
    return m_astrRows[static_cast<size_t>(nRow)];
}

int CEditableListRows::FindText(const std::string& strText, int nExcept) const {
    for (int nRow = 0; nRow < RowCount(); ++nRow) {
        if (nRow != nExcept &&
            strcasecmp(m_astrRows[static_cast<size_t>(nRow)].c_str(), strText.c_str()) == 0)
            return nRow;
    }
    return -1;
}

RowEditResult CEditableListRows::SetText(int nRow, const std::string& strText) {
    if (nRow < 0 || nRow > RowCount())
        return RowEditResult::Unchanged;
    const bool bNewRow = nRow == RowCount();
    if (strText.empty()) {
        if (bNewRow)
            return RowEditResult::Unchanged;
        m_astrRows.erase(m_astrRows.begin() + nRow);
        return RowEditResult::Changed;
    }
    if (!bNewRow && m_astrRows[static_cast<size_t>(nRow)] == strText)
        return RowEditResult::Unchanged;
    // Leaving out nRow lets a row change the case of its own text, such as "abc" to "ABC". For the
    // new row nRow is past the end, so every stored row is compared.
    if (FindText(strText, nRow) >= 0)
        return RowEditResult::Duplicate;
    if (m_fnCheck) {
        m_strRefusal = m_fnCheck(strText);
        if (!m_strRefusal.empty())
            return RowEditResult::Refused;
    }
    if (bNewRow)
        m_astrRows.push_back(strText);
    else
        m_astrRows[static_cast<size_t>(nRow)] = strText;
    return RowEditResult::Changed;
}

bool CEditableListRows::Delete(std::vector<int> anRows) {
    // From the last, so that the earlier indexes stay right.
    std::sort(anRows.begin(), anRows.end());
    // A repeated index would delete twice: with {1, 1} the second erase would take the row that
    // had just moved into place 1.
    anRows.erase(std::unique(anRows.begin(), anRows.end()), anRows.end());
    bool bDeleted = false;
    for (auto it = anRows.rbegin(); it != anRows.rend(); ++it) {
        if (*it >= 0 && *it < RowCount()) {
            m_astrRows.erase(m_astrRows.begin() + *it);
            bDeleted = true;
        }
    }
    return bDeleted;
}

bool CEditableListRows::MoveUp(int nRow) {
    if (nRow <= 0 || nRow >= RowCount())
        return false;
    std::swap(m_astrRows[static_cast<size_t>(nRow)], m_astrRows[static_cast<size_t>(nRow - 1)]);
    return true;
}

bool CEditableListRows::MoveDown(int nRow) {
    if (nRow < 0 || nRow + 1 >= RowCount())
        return false;
    return MoveUp(nRow + 1);
}

} // namespace nivlor
