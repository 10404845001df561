#include "report/log_marks.h"

#include <algorithm>

namespace nivlor {

std::atomic<bool> g_bBannerInLog{true};
std::atomic<int> g_nStartupLines{11};
std::atomic<int> g_nFirstUnmailedLine{0};

void FollowDroppedLogLines(int nDropped) {
    if (nDropped <= 0)
        return;
    int nFirst = g_nFirstUnmailedLine;
    // While the banner leads the log a mail starts after it; that line is the
    // one to follow once the banner's lines begin to go.
    if (g_bBannerInLog.exchange(false) && nFirst == 0)
        nFirst = g_nStartupLines;
    g_nFirstUnmailedLine = std::max(0, nFirst - nDropped);
}

} // namespace nivlor
