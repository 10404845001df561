// The log window: an ordered list of text lines, the only store of attack
// reports inside the running program. It keeps at most kMaxLogLines lines,
// as the list box it stands for: beyond them the oldest go first, and the
// top line and the report mail's marks (report/log_marks.h) follow the lines
// they name. Any thread may call it; an
// implementation that owns a widget runs each call on its own thread and
// returns when the call is done, so a line is in the list when AppendLine returns.
#pragma once

#include <string>
#include <vector>

namespace nivlor {

inline constexpr int kMaxLogLines = 32767;

class ILogWindow {
public:
    virtual ~ILogWindow() = default;
    // Returns the index of the new line.
    virtual int AppendLine(const std::string& line) = 0;
    // The lines in order, together: a face that prints them does so at once,
    // with no other thread's line between them. Returns the last one's index.
    virtual int AppendLines(const std::vector<std::string>& lines) {
        int nIndex = -1;
        for (const std::string& line : lines)
            nIndex = AppendLine(line);
        return nIndex;
    }
    virtual void SetTopLine(int index) = 0;
    virtual int GetLineCount() const = 0;
    // Empty for an index out of range.
    virtual std::string GetLineText(int index) const = 0;
    virtual void Clear() = 0;
};

} // namespace nivlor
