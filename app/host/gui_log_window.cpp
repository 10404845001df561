/*
 * Carries each log operation to the thread of the list widget through CallOnGuiThread and hands
 * back its result, so the widget is the one store of the lines. Appending also trims the list to
 * kMaxLogLines, so an index held by a caller may name another line after the next append.
 */
#include "app/host/gui_log_window.h"

#include "app/common/gui_thread_call.h"
#include "app/common/latin1_text.h"
#include "app/common/shell_trace.h"
#include "report/log_marks.h"

#include <QListWidget>

namespace nivlor {

int CGuiLogWindow::AppendLine(const std::string& line) {
    return CallOnGuiThread(m_pList, [this, &line] {
        m_pList->addItem(FromLatin1(line));
        if (m_pList->count() > kMaxLogLines) {
            // takeItem only detaches the row, so it is deleted here. In a full list the new line's
            // index is therefore kMaxLogLines - 1 again.
            delete m_pList->takeItem(0);
            FollowDroppedLogLines(1);
        }
        qCDebug(lcShell).noquote() << "log line:" << FromLatin1(line);
        return m_pList->count() - 1;
    });
}

void CGuiLogWindow::SetTopLine(int index) {
    CallOnGuiThread(m_pList, [this, index] {
        if (QListWidgetItem* pItem = m_pList->item(index))
            m_pList->scrollToItem(pItem, QAbstractItemView::PositionAtTop);
    });
}

int CGuiLogWindow::GetLineCount() const {
    return CallOnGuiThread(m_pList, [this] { return m_pList->count(); });
}

std::string CGuiLogWindow::GetLineText(int index) const {
    return CallOnGuiThread(m_pList, [this, index] {
        // item gives null for an index outside the list; the caller then gets an empty string,
        // just as for an empty line.
        QListWidgetItem* pItem = m_pList->item(index);
        return pItem ? ToLatin1(pItem->text()) : std::string();
    });
}

void CGuiLogWindow::Clear() {
    CallOnGuiThread(m_pList, [this] { m_pList->clear(); });
}

} // namespace nivlor
