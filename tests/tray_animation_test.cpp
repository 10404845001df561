// The tray animation's frames and steps and the tooltip's cut.
#include "app/shell/tray_animation.h"

#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace nivlor {
namespace {

using namespace std::chrono_literals;

// The program has pictures for 102, 112, 113 and 114 only.
bool HasProgramIcon(int nId) {
    // The ids 103 to 111 are left out on purpose: these nine are the empty frames of the cycle,
    // shown as id 0.
    static const std::set<int> anIds = {102, 112, 113, 114};
    return anIds.count(nId) != 0;
}

TEST(TrayAnimationTest, ACycleIsNineEmptyFramesThenTheThreeAlertIconsAndTheProgramIcon) {
    CTrayAnimation animation;
    ASSERT_TRUE(animation.LoadFrames(102, 114, HasProgramIcon));
    // 102 to 114 is thirteen ids: nine without a picture, then 112, 113 and 114, and the first id,
    // 102, moved to the end.
    ASSERT_EQ(animation.Frames().size(), 13u);
    const auto start = CTrayAnimation::Clock::now();
    animation.Start(-1, start);
    EXPECT_EQ(animation.CurrentFrame(), 0);
    std::vector<int> anShown;
    // Two cycles, the second an hour later: without a period it never ends.
    for (int nStep = 0; nStep < 26; ++nStep) {
        // Reset for each step, so a Step that returned true without giving a frame would show up
        // as -1 in the list.
        int nFrameId = -1;
        ASSERT_TRUE(animation.Step(start + (nStep < 13 ? 50ms * nStep : 1h), nFrameId));
        anShown.push_back(nFrameId);
    }
    const std::vector<int> anCycle = {0, 0, 0, 0, 0, 0, 0, 0, 0, 112, 113, 114, 102};
    std::vector<int> anExpected = anCycle;
    anExpected.insert(anExpected.end(), anCycle.begin(), anCycle.end());
    EXPECT_EQ(anShown, anExpected);
    EXPECT_TRUE(animation.IsRunning());
}

TEST(TrayAnimationTest, APeriodEndsTheAnimationOnceItsWholeSecondsHavePassed) {
    CTrayAnimation animation;
    ASSERT_TRUE(animation.LoadFrames(102, 114, HasProgramIcon));
    const auto start = CTrayAnimation::Clock::now();
    animation.Start(2, start);
    int nFrameId = 0;
    // 2.4 s rounds to 2, which does not exceed the period; 2.6 s rounds to 3.
    EXPECT_TRUE(animation.Step(start + 2400ms, nFrameId));
    EXPECT_FALSE(animation.Step(start + 2600ms, nFrameId));
    EXPECT_FALSE(animation.IsRunning());
}

TEST(TrayAnimationTest, RestartingBeginsAgainAtTheFirstFrame) {
    CTrayAnimation animation;
    ASSERT_TRUE(animation.LoadFrames(102, 114, HasProgramIcon));
    animation.Start(-1, CTrayAnimation::Clock::now());
    // Eleven of thirteen frames leaves the position inside the cycle, so a Start that kept it
    // would be noticed.
    for (int nStep = 0; nStep < 11; ++nStep)
        animation.NextFrame();
    animation.Start(-1, CTrayAnimation::Clock::now());
    // NextFrame gives the id of the frame it leaves and then moves on: id 0 comes back while the
    // position is already 1.
    EXPECT_EQ(animation.NextFrame(), 0);
    EXPECT_EQ(animation.CurrentFrame(), 1);
}

TEST(TrayAnimationTest, ABackwardRangeLoadsNothing) {
    CTrayAnimation animation;
    ASSERT_TRUE(animation.LoadFrames(102, 114, HasProgramIcon));
    // The failed load also drops the thirteen frames loaded before, and with no frames NextFrame
    // gives -1.
    EXPECT_FALSE(animation.LoadFrames(114, 102, HasProgramIcon));
    EXPECT_TRUE(animation.Frames().empty());
    EXPECT_EQ(animation.NextFrame(), -1);
}

TEST(TrayAnimationTest, TheTipIsCutToSixtyThreeCharacters) {
    const std::string strHost(60, 'h');
    const std::string strTip = AttackTrayTip(strHost);
    // "Attack from " is 12 characters, so with 60 more the tip would have 72; cut to 63, it keeps
    // 51 of the host's.
    EXPECT_EQ(strTip.size(), kTrayTipLength);
    EXPECT_EQ(strTip, "Attack from " + std::string(51, 'h'));
    EXPECT_EQ(AttackTrayTip("gateway"), "Attack from gateway");
    EXPECT_EQ(CutTrayTip("Nivlor"), "Nivlor");
}

} // namespace
} // namespace nivlor
