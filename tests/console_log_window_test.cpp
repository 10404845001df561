/*
 * Checks the console's log window from two sides: what it prints against what it keeps, and how
 * line numbers move once it holds kMaxLogLines lines. The first test lets four threads append at
 * once and compares the printed file with the kept lines. The bound tests fill a window past its
 * limit and follow the top line and the globals g_nFirstUnmailedLine and g_bBannerInLog, which
 * appending changes. Those globals outlive the window, so the fixture puts them back after a test.
 */
#include "console/console_log_window.h"
#include "report/log_marks.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nivlor {
namespace {

// Rewinds first, because the stream was just written and its position stands at the end.
std::string ReadAll(std::FILE* pFile) {
    std::rewind(pFile);
    std::string strText;
    char szBuffer[4096];
    for (std::size_t n; (n = std::fread(szBuffer, 1, sizeof szBuffer, pFile)) > 0;)
        strText.append(szBuffer, n);
    return strText;
}

// Lines from several threads come out whole, and in the order the window keeps them.
TEST(ConsoleLogWindowTest, PrintsEachLineAsKept) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> output(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(output);
    CConsoleLogWindow window(output.get());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&window, t] {
            for (int i = 0; i < 50; ++i)
                window.AppendLine("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (std::thread& thread : threads)
        thread.join();

    ASSERT_EQ(window.GetLineCount(), 200);
    std::string strExpected;
    // The order between the threads is left to chance, so the expected text is built from the
    // window's own 200 lines and not from a fixed list.
    for (int i = 0; i < window.GetLineCount(); ++i)
        strExpected += window.GetLineText(i) + "\n";
    EXPECT_EQ(ReadAll(output.get()), strExpected);
    EXPECT_EQ(window.GetLineText(200), "");
    EXPECT_EQ(window.GetLineText(-1), "");

    window.Clear();
    EXPECT_EQ(window.GetLineCount(), 0);
    EXPECT_EQ(window.AppendLine("after"), 0);
}

// A window at its bound drops its oldest lines; the top line and the mail's
// marks keep naming the lines they named.
class LogWindowBoundTest : public ::testing::Test {
protected:
    // The bound tests look at the kept lines, not at the print, so the output is thrown away.
    void SetUp() override { m_output.reset(std::fopen("/dev/null", "w")); }
    void TearDown() override {
        g_bBannerInLog = true;
        g_nFirstUnmailedLine = 0;
    }
    void Fill(CConsoleLogWindow& window, int nFrom, int nCount) {
        for (int n = nFrom; n < nFrom + nCount; ++n)
            window.AppendLine("line " + std::to_string(n));
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_output{nullptr, &std::fclose};
};

TEST_F(LogWindowBoundTest, UnmailedLineAndTopLineFollowTheirLines) {
    CConsoleLogWindow window(m_output.get());
    g_bBannerInLog = false;
    Fill(window, 0, kMaxLogLines);
    g_nFirstUnmailedLine = kMaxLogLines - 5;
    window.SetTopLine(kMaxLogLines - 1);
    const std::string strUnmailed = window.GetLineText(g_nFirstUnmailedLine);

    Fill(window, kMaxLogLines, 10);
    EXPECT_EQ(window.GetLineCount(), kMaxLogLines);
    EXPECT_EQ(window.GetLineText(0), "line 10");
    EXPECT_EQ(window.GetLineText(kMaxLogLines - 1), "line " + std::to_string(kMaxLogLines + 9));
    // Ten more lines push out the ten oldest, so a line's number falls by 10: kMaxLogLines - 5
    // becomes kMaxLogLines - 15, and the top line goes from kMaxLogLines - 1 to kMaxLogLines - 11.
    EXPECT_EQ(g_nFirstUnmailedLine, kMaxLogLines - 15);
    EXPECT_EQ(window.GetLineText(g_nFirstUnmailedLine), strUnmailed);
    EXPECT_EQ(window.GetTopLine(), kMaxLogLines - 11);
    EXPECT_EQ(window.AppendLine("last"), kMaxLogLines - 1);
}

TEST_F(LogWindowBoundTest, BannerGoneTheMailStartsAtTheLineAfterIt) {
    CConsoleLogWindow window(m_output.get());
    Fill(window, 0, kMaxLogLines);
    ASSERT_TRUE(g_bBannerInLog);
    const std::string strFirstReported = window.GetLineText(g_nStartupLines);

    Fill(window, kMaxLogLines, 3);
    EXPECT_FALSE(g_bBannerInLog);
    // Three lines went, so the line once at g_nStartupLines now stands 3 lower, and the mark must
    // name it there.
    EXPECT_EQ(g_nFirstUnmailedLine, g_nStartupLines - 3);
    EXPECT_EQ(window.GetLineText(g_nFirstUnmailedLine), strFirstReported);

    // Lines already mailed may all go: the mark stops at the first line.
    Fill(window, kMaxLogLines + 3, 20);
    EXPECT_EQ(g_nFirstUnmailedLine, 0);
}

} // namespace
} // namespace nivlor
