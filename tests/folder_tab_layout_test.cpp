// The folder-tab strip's geometry: widths, overlaps and trapezoids, hit
// testing by region, and what a narrow strip still draws.
#include "app/shell/folder_tab_layout.h"

#include <gtest/gtest.h>

namespace nivlor {
namespace {

// Every character 6 pixels wide: "  Network  " is 66.
int FixedWidth(const std::string& strText) {
    return static_cast<int>(strText.size()) * 6;
}

CFolderTabLayout MainWindowTabs() {
    CFolderTabLayout layout;
    layout.LayOut(SplitTabLabels("  Network  \n  Registry  \n  Process  \n  Netstat  "), 17,
                  FixedWidth);
    return layout;
}

TEST(FolderTabLayoutTest, LabelsAreTheLinesWithTheirSpaces) {
    const std::vector<std::string> astrExpected = {"  Network  ", "  Registry  ", "  Process  ",
                                                   "  Netstat  "};
    EXPECT_EQ(SplitTabLabels("  Network  \n  Registry  \n  Process  \n  Netstat  "), astrExpected);
}

TEST(FolderTabLayoutTest, TabsAreLabelPlusTwentyWideAndOverlapByEight) {
    const CFolderTabLayout layout = MainWindowTabs();
    ASSERT_EQ(layout.Items().size(), 4u);
    const TabRect aExpected[] = {
        {0, 0, 86, 17}, {78, 0, 170, 17}, {162, 0, 248, 17}, {240, 0, 326, 17}};
    for (std::size_t nTab = 0; nTab < 4; ++nTab)
        EXPECT_EQ(layout.Items()[nTab].m_rect, aExpected[nTab]) << nTab;
    EXPECT_EQ(layout.RightEdge(), 326);
    const std::array<TabPoint, 4> region = {{{78, 0}, {86, 17}, {161, 17}, {169, 0}}};
    EXPECT_EQ(layout.Items()[1].m_region, region);
}

TEST(FolderTabLayoutTest, AClickHitsTheFirstTabWhoseTrapezoidHoldsIt) {
    const CFolderTabLayout layout = MainWindowTabs();
    struct Case {
        TabPoint m_point;
        int m_nTab;
    };
    const Case aCases[] = {
        {{40, 8}, 0},
        {{120, 8}, 1},
        {{200, 8}, 2},
        {{280, 8}, 3},
        // Where two tabs overlap near the top, the left one comes first.
        {{80, 1}, 0},
        // Near the bottom the two slants leave a notch between the tabs.
        {{82, 16}, -1},
        {{86, 16}, 1},
        // Outside the slants at the bottom corners.
        {{1, 16}, -1},
        {{325, 16}, -1},
        // The gap after the last tab and below the strip.
        {{400, 8}, -1},
        {{40, 17}, -1},
    };
    for (const Case& testCase : aCases)
        EXPECT_EQ(layout.HitTest(testCase.m_point), testCase.m_nTab)
            << testCase.m_point.m_nX << "," << testCase.m_point.m_nY;
}

TEST(FolderTabLayoutTest, SelectingReportsOnlyAChange) {
    CFolderTabLayout layout = MainWindowTabs();
    EXPECT_EQ(layout.GetSelected(), 0);
    EXPECT_FALSE(layout.Select(0));
    EXPECT_TRUE(layout.Select(2));
    EXPECT_FALSE(layout.Select(2));
    EXPECT_FALSE(layout.Select(4));
    EXPECT_FALSE(layout.Select(-1));
    EXPECT_EQ(layout.GetSelected(), 2);
}

TEST(FolderTabLayoutTest, ANarrowStripStillDrawsTheSelectedTab) {
    CFolderTabLayout layout = MainWindowTabs();
    layout.Select(3);
    EXPECT_EQ(layout.DrawOrder(400), (std::vector<int>{0, 1, 2, 3}));
    // The Process tab ends at 248, beyond 200: drawing stops there, the
    // selected Netstat tab still comes last.
    EXPECT_EQ(layout.DrawOrder(200), (std::vector<int>{0, 1, 3}));
    layout.Select(1);
    EXPECT_EQ(layout.DrawOrder(400), (std::vector<int>{0, 2, 3, 1}));
}

} // namespace
} // namespace nivlor
