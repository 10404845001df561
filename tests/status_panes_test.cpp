// The status panes: the traffic light's borders and its hysteresis, and the
// packet count that starts again at 0.
#include "app/shell/status_panes.h"

#include <gtest/gtest.h>
#include <vector>

namespace nivlor {
namespace {

// A count exactly on a border, 30 or 10, leaves the light as it was: 30 is green after 31, yellow
// after 29 and red after 0. Only 29 or 31, and 9 or 11, move it across.
TEST(StatusPanesTest, TheLightChangesOnlyWhenTheCountCrossesABorder) {
    using enum BufferLight;
    struct Step {
        int m_nFree;
        BufferLight m_nLight;
    };
    const std::vector<Step> aSteps = {
        {64, Green},  {31, Green},  {30, Green},  {29, Yellow}, {30, Yellow},
        {31, Green},  {11, Yellow}, {10, Yellow}, {9, Red},     {10, Red},
        {11, Yellow}, {0, Red},     {30, Red},    {29, Yellow},
    };
    // One light goes through all steps, so their order matters.
    CBufferLight light;
    EXPECT_EQ(light.Current(), Green);
    for (const Step& step : aSteps) {
        SCOPED_TRACE(step.m_nFree);
        EXPECT_EQ(light.Update(step.m_nFree), step.m_nLight);
    }
}

// The call also resets the counter: 999997 is shown and kept, 999998 gives 0 in both. 4000000000
// exceeds a signed 32-bit integer and would expose a signed comparison.
TEST(StatusPanesTest, TheCountShowsZeroOnceItReachesTheLimit) {
    struct Case {
        std::uint32_t m_nCount;
        const char* m_pszText;
        std::uint32_t m_nAfter;
    };
    const Case aCases[] = {
        {0, "       0", 0},
        {999997, "       999997", 999997},
        {999998, "       0", 0},
        {4000000000u, "       0", 0},
    };
    for (const Case& testCase : aCases) {
        std::atomic<std::uint32_t> nTotal{testCase.m_nCount};
        EXPECT_EQ(TakePacketPaneText(nTotal), testCase.m_pszText);
        EXPECT_EQ(nTotal, testCase.m_nAfter);
    }
}

// The leading blanks belong to the texts.
TEST(StatusPanesTest, TimeAndBufferTexts) {
    EXPECT_EQ(TimePaneText(9, 5), "  09:05");
    EXPECT_EQ(TimePaneText(23, 59), "  23:59");
    EXPECT_EQ(BuffersPaneText(7), "      07");
    EXPECT_EQ(BuffersPaneText(64), "      64");
}

} // namespace
} // namespace nivlor
