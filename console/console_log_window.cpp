/*
 * Keeps at most kMaxLogLines lines in a deque, dropping the oldest, and writes every appended line
 * to the output stream. Both append methods take the mutex, go through AddLine and flush once at
 * the end; the readers take the same mutex. Clear empties the list but cannot take back what was
 * printed.
 */
#include "console/console_log_window.h"

#include "report/log_marks.h"

#include <algorithm>

namespace nivlor {

int CConsoleLogWindow::AddLine(const std::string& line) {
    m_lines.push_back(line);
    if (m_lines.size() > static_cast<std::size_t>(kMaxLogLines)) {
        m_lines.pop_front();
        // The remaining lines moved up by one, so the remembered top index follows its line: 5
        // becomes 4, while 0 stays 0.
        m_nTopLine = std::max(0, m_nTopLine - 1);
        FollowDroppedLogLines(1);
    }
    std::fwrite(line.data(), 1, line.size(), m_pOutput);
    std::fputc('\n', m_pOutput);
    return static_cast<int>(m_lines.size()) - 1;
}

int CConsoleLogWindow::AppendLine(const std::string& line) {
    // Printed under the lock, so the output keeps the order of the list.
    std::lock_guard lock(m_mutex);
    const int nIndex = AddLine(line);
    std::fflush(m_pOutput);
    return nIndex;
}

int CConsoleLogWindow::AppendLines(const std::vector<std::string>& lines) {
    std::lock_guard lock(m_mutex);
    // With no lines to append, this stays the last existing index, or -1 for an empty list.
    int nIndex = static_cast<int>(m_lines.size()) - 1;
    for (const std::string& line : lines)
        nIndex = AddLine(line);
    std::fflush(m_pOutput);
    return nIndex;
}

void CConsoleLogWindow::SetTopLine(int index) {
    std::lock_guard lock(m_mutex);
    m_nTopLine = index;
}

int CConsoleLogWindow::GetLineCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_lines.size());
}

std::string CConsoleLogWindow::GetLineText(int index) const {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_lines.size()))
        return "";
    return m_lines[static_cast<std::size_t>(index)];
}

void CConsoleLogWindow::Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    m_nTopLine = 0;
}

int CConsoleLogWindow::GetTopLine() const {
    std::lock_guard lock(m_mutex);
    return m_nTopLine;
}

} // namespace nivlor
