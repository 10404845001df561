// The log window of the console face: it keeps the lines like the Network
// tab's list and writes each one to standard output as it is appended.
#pragma once

#include "host/log_window.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace nivlor {

class CConsoleLogWindow : public ILogWindow {
public:
    // pOutput receives every appended line, flushed at once; it must outlive the window.
    explicit CConsoleLogWindow(std::FILE* pOutput = stdout) : m_pOutput(pOutput) {}

    int AppendLine(const std::string& line) override;
    // One flush for all of them.
    int AppendLines(const std::vector<std::string>& lines) override;
    // A console has no scrolling; the index is only remembered.
    void SetTopLine(int index) override;
    int GetLineCount() const override;
    std::string GetLineText(int index) const override;
    void Clear() override;

    int GetTopLine() const;

private:
    // Under m_mutex, unflushed.
    int AddLine(const std::string& line);

    mutable std::mutex m_mutex;
    std::FILE* m_pOutput;
    std::deque<std::string> m_lines;
    int m_nTopLine = 0;
};

} // namespace nivlor
