// The geometry of the folder-tab strip: the tabs' rectangles and trapezoid
// regions, which tab a point hits, and the order the tabs are drawn in. No
// widget here; CFolderTabCtrl measures the labels and paints what this says.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace nivlor {

struct TabPoint {
    int m_nX = 0;
    int m_nY = 0;
    bool operator==(const TabPoint&) const = default;
};

// Left and top inclusive, right and bottom exclusive.
struct TabRect {
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nRight = 0;
    int m_nBottom = 0;
    bool operator==(const TabRect&) const = default;
};

struct FolderTabItem {
    std::string m_strLabel;
    TabRect m_rect;
    // (left, top), (left + 8, bottom), (right - 9, bottom), (right - 1, top):
    // wide at the top, narrow at the bottom.
    std::array<TabPoint, 4> m_region;
};

// Each tab is its label's width plus this wide...
inline constexpr int kFolderTabPadding = 20;
// ...and overlaps the one before it by this much, the width of a slanted edge.
inline constexpr int kFolderTabOverlap = 8;

// One label per line of the text; the spaces are part of the labels.
std::vector<std::string> SplitTabLabels(const std::string& strText);

// Whether the point lies in the region: inside the trapezoid, or on its top
// or left edge; the bottom and right edges are outside, as in a Windows region.
bool RegionContains(const std::array<TabPoint, 4>& region, TabPoint point);

class CFolderTabLayout {
public:
    // Places the tabs from x = 0, each as high as the strip. fnTextWidth
    // measures a label in the normal font.
    void LayOut(const std::vector<std::string>& astrLabels, int nHeight,
                const std::function<int(const std::string&)>& fnTextWidth);

    const std::vector<FolderTabItem>& Items() const { return m_aItems; }
    int GetSelected() const { return m_nSelected; }
    // Selects a tab; false when it was selected already or names no tab.
    bool Select(int nTab);
    // The right edge of the last tab.
    int RightEdge() const { return m_nRightEdge; }

    // The first tab whose region holds the point, or -1.
    int HitTest(TabPoint point) const;

    // The tabs to draw, in order: the unselected ones from left to right up
    // to the first that ends beyond the strip's right edge, then the selected
    // tab on top, wherever it lies.
    std::vector<int> DrawOrder(int nStripWidth) const;

private:
    std::vector<FolderTabItem> m_aItems;
    int m_nSelected = 0;
    int m_nRightEdge = 0;
};

} // namespace nivlor
