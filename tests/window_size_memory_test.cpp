// The dialog frame's size memory in "21e" and its anchored controls.
#include "app/shell/control_anchors.h"
#include "app/shell/window_size_memory.h"
#include "settings/profile.h"
#include "support/temp_registry.h"

#include <gtest/gtest.h>

namespace nivlor {
namespace {

// 0x21e is 542. The section name has neither a "0x" in front nor capitals.
TEST(WindowSizeMemoryTest, TheSectionIsTheIdInLowerCaseHexadecimal) {
    EXPECT_EQ(CWindowSizeMemory(kMainWindowSizeMemoryId).Section(), "21e");
}

TEST(WindowSizeMemoryTest, OnlyAResizedWindowWritesItsSize) {
    test::TempRegistry registry;
    int nDeltaX = 0;
    int nDeltaY = 0;
    {
        // Nothing is stored yet, and the single size reported is only the starting point, so Save
        // declines. The default of -1 read afterwards shows that it wrote nothing.
        CWindowSizeMemory memory(kMainWindowSizeMemoryId);
        int nWidth = 0;
        int nHeight = 0;
        EXPECT_FALSE(memory.ReadRememberedSize(nWidth, nHeight));
        // The first size seen moves nothing and marks nothing.
        EXPECT_FALSE(memory.OnClientSize(540, 300, false, nDeltaX, nDeltaY));
        EXPECT_FALSE(memory.Save(560, 360));
    }
    EXPECT_EQ(GetProfileInt("21e", "CX", -1), -1);
    {
        CWindowSizeMemory memory(kMainWindowSizeMemoryId);
        memory.OnClientSize(540, 300, false, nDeltaX, nDeltaY);
        // Minimising is no resize.
        EXPECT_FALSE(memory.OnClientSize(0, 0, true, nDeltaX, nDeltaY));
        EXPECT_FALSE(memory.IsSized());
        // The deltas count from the last size that was not minimised: 600 - 540 = 60 and 340 - 300
        // = 40. Had minimising stored its 0 by 0, they would be 600 and 340.
        ASSERT_TRUE(memory.OnClientSize(600, 340, false, nDeltaX, nDeltaY));
        EXPECT_EQ(nDeltaX, 60);
        EXPECT_EQ(nDeltaY, 40);
        // Save stores the size it is passed, 620 by 400, and not the client size seen before.
        EXPECT_TRUE(memory.Save(620, 400));
    }
    CWindowSizeMemory next(kMainWindowSizeMemoryId);
    int nWidth = 0;
    int nHeight = 0;
    ASSERT_TRUE(next.ReadRememberedSize(nWidth, nHeight));
    EXPECT_EQ(nWidth, 620);
    EXPECT_EQ(nHeight, 400);
    // With false as second argument the stored size is not given back, although it is still there.
    CWindowSizeMemory forgetful(kMainWindowSizeMemoryId, false);
    EXPECT_FALSE(forgetful.ReadRememberedSize(nWidth, nHeight));
}

TEST(WindowSizeMemoryTest, HalfARememberedSizeIsNone) {
    test::TempRegistry registry;
    // Only the width is stored; without a height the pair must be refused as a whole.
    WriteProfileInt("21e", "CX", 700);
    int nWidth = 0;
    int nHeight = 0;
    EXPECT_FALSE(CWindowSizeMemory(kMainWindowSizeMemoryId).ReadRememberedSize(nWidth, nHeight));
}

TEST(ControlAnchorsTest, FlagsMoveOrWidenAndWideningWins) {
    const ControlRect rect{12, 270, 517, 17};
    struct Case {
        unsigned m_nFlags;
        ControlRect m_expected;
    };
    // The window grew by 30 and 20. Moving right turns 12 into 42, widening turns 517 into 547.
    // Where a flag to widen or grow meets the move in the same direction, the position stays and
    // only the size changes.
    const Case aCases[] = {
        {kAnchorMoveRight, {42, 270, 517, 17}},
        {kAnchorMoveDown, {12, 290, 517, 17}},
        {kAnchorWiden | kAnchorMoveDown, {12, 290, 547, 17}},
        {kAnchorWiden | kAnchorMoveRight, {12, 270, 547, 17}},
        {kAnchorGrow | kAnchorMoveDown, {12, 270, 517, 37}},
    };
    for (const Case& testCase : aCases)
        EXPECT_EQ(CControlAnchors::Follow(rect, testCase.m_nFlags, 30, 20), testCase.m_expected)
            << testCase.m_nFlags;
}

TEST(ControlAnchorsTest, AnEntryHoldsTheIdAndItsFlagsAndNoFlagsAddNothing) {
    CControlAnchors anchors;
    anchors.Add(1006, kAnchorWiden | kAnchorMoveDown);
    anchors.Add(1007, 0);
    ASSERT_EQ(anchors.Entries().size(), 1u);
    // The flags are in the high word and the id in the low one.
    EXPECT_EQ(anchors.Entries()[0], (6u << 16) | 1006u);
    EXPECT_EQ(CControlAnchors::ControlId(anchors.Entries()[0]), 1006);
    EXPECT_EQ(CControlAnchors::Flags(anchors.Entries()[0]), 6u);
}

} // namespace
} // namespace nivlor
