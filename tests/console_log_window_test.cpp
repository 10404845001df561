#include "console/console_log_window.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nivlor {
namespace {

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
    for (int i = 0; i < window.GetLineCount(); ++i)
        strExpected += window.GetLineText(i) + "\n";
    EXPECT_EQ(ReadAll(output.get()), strExpected);
    EXPECT_EQ(window.GetLineText(200), "");
    EXPECT_EQ(window.GetLineText(-1), "");

    window.Clear();
    EXPECT_EQ(window.GetLineCount(), 0);
    EXPECT_EQ(window.AppendLine("after"), 0);
}

} // namespace
} // namespace nivlor
