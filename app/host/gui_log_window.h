// The log window of the desktop program: the Network page's list box holds
// the lines. Any thread may call; each call runs on the user-interface
// thread and returns when it is done, so an appended line is in the list
// when AppendLine returns. Lines are single-byte text; they are shown and
// given back as Latin-1, so every byte comes back as it went in.
#pragma once

#include "host/log_window.h"

class QListWidget;

namespace nivlor {

class CGuiLogWindow : public ILogWindow {
public:
    // pList must outlive every call.
    explicit CGuiLogWindow(QListWidget* pList) : m_pList(pList) {}

    int AppendLine(const std::string& line) override;
    void SetTopLine(int index) override;
    int GetLineCount() const override;
    std::string GetLineText(int index) const override;
    void Clear() override;

private:
    QListWidget* m_pList;
};

} // namespace nivlor
