/*
 * Turns a text into labels, the labels into overlapping trapezoids, and those into answers about
 * hits and painting order. LayOut() fills the items that Select(), HitTest() and DrawOrder() work
 * on, so it has to run first and again whenever the labels or the height change. The selection is
 * an index that stays in range across layouts, or 0 when there are no tabs.
 */
#include "app/shell/folder_tab_layout.h"

#include <cstdint>

namespace nivlor {

namespace {

// Twice the signed area of (a, b, p): positive when p lies to the left of a->b.
std::int64_t Cross(TabPoint a, TabPoint b, TabPoint p) {
    // One factor of each product is widened first, so the multiplication is done in 64 bits.
    return static_cast<std::int64_t>(b.m_nX - a.m_nX) * (p.m_nY - a.m_nY) -
           static_cast<std::int64_t>(b.m_nY - a.m_nY) * (p.m_nX - a.m_nX);
}

} // namespace

std::vector<std::string> SplitTabLabels(const std::string& strText) {
    std::vector<std::string> astrLabels;
    std::size_t nStart = 0;
    // Empty lines give no label: "A\n\nB" yields "A" and "B". The last pass sets nStart to size()
    // + 1, which ends the loop even when the text ends in a newline.
    while (nStart <= strText.size()) {
        std::size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        if (nEnd > nStart)
            astrLabels.push_back(strText.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return astrLabels;
}

bool RegionContains(const std::array<TabPoint, 4>& region, TabPoint point) {
    const TabPoint& topLeft = region[0];
    const TabPoint& bottomLeft = region[1];
    const TabPoint& bottomRight = region[2];
    const TabPoint& topRight = region[3];
    if (point.m_nY < topLeft.m_nY || point.m_nY >= bottomLeft.m_nY)
        return false;
    // The vertices run counter-clockwise on screen (y grows downwards), so
    // the inside lies to the left of the left edge going down and to the
    // left of the right edge going up; the right edge itself is outside.
    return Cross(topLeft, bottomLeft, point) <= 0 && Cross(bottomRight, topRight, point) < 0;
}

void CFolderTabLayout::LayOut(const std::vector<std::string>& astrLabels, int nHeight,
                              const std::function<int(const std::string&)>& fnTextWidth) {
    m_aItems.clear();
    int nLeft = 0;
    for (const std::string& strLabel : astrLabels) {
        FolderTabItem item;
        item.m_strLabel = strLabel;
        // With text widths 40 and 30 the first tab spans 0 to 60, and the second starts at 52 and
        // ends at 102.
        const int nRight = nLeft + fnTextWidth(strLabel) + kFolderTabPadding;
        item.m_rect = {nLeft, 0, nRight, nHeight};
        item.m_region = {{{nLeft, 0},
                          {nLeft + kFolderTabOverlap, nHeight},
                          {nRight - 9, nHeight},
                          {nRight - 1, 0}}};
        m_aItems.push_back(item);
        m_nRightEdge = nRight;
        nLeft = nRight - kFolderTabOverlap;
    }
    if (m_aItems.empty())
        m_nRightEdge = 0;
    // The selected index survives a new layout if a tab still has it, otherwise the first tab is
    // selected.
    if (m_nSelected >= static_cast<int>(m_aItems.size()))
        m_nSelected = 0;
}

bool CFolderTabLayout::Select(int nTab) {
    if (nTab < 0 || nTab >= static_cast<int>(m_aItems.size()) || nTab == m_nSelected)
        return false;
    m_nSelected = nTab;
    return true;
}

int CFolderTabLayout::HitTest(TabPoint point) const {
    for (std::size_t nTab = 0; nTab < m_aItems.size(); ++nTab)
        if (RegionContains(m_aItems[nTab].m_region, point))
            return static_cast<int>(nTab);
    return -1;
}

std::vector<int> CFolderTabLayout::DrawOrder(int nStripWidth) const {
    std::vector<int> anOrder;
    for (std::size_t nTab = 0; nTab < m_aItems.size(); ++nTab) {
        if (static_cast<int>(nTab) == m_nSelected)
            continue;
        // Each tab ends further right than the one before, so nothing after the first that doesn't
        // fit could fit either. The selected tab is skipped before this test and so can't end the
        // loop.
        if (m_aItems[nTab].m_rect.m_nRight > nStripWidth)
            break;
        anOrder.push_back(static_cast<int>(nTab));
    }
    if (m_nSelected < static_cast<int>(m_aItems.size()))
        anOrder.push_back(m_nSelected);
    return anOrder;
}

} // namespace nivlor
