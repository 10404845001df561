#include "console/console_prompts.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nivlor {
namespace {

using R = MessageResult;
using B = MessageButtons;

TEST(ConsolePromptsTest, AnswerLinesChooseButtons) {
    struct Case {
        const char* m_pszName;
        B m_nButtons;
        const char* m_pszInput;
        R m_nExpected;
        int m_nQuestions; // how many times the buttons were offered
    } cases[] = {
        {"name", B::YesNo, "yes\n", R::Yes, 1},
        {"name in any case", B::RetryCancel, "rETRY\n", R::Retry, 1},
        {"name with spaces around", B::YesNoCancel, "  Cancel \r\n", R::Cancel, 1},
        {"first letter", B::YesNoCancel, "n\n", R::No, 1},
        {"first letter upper case", B::AbortRetryIgnore, "I\n", R::Ignore, 1},
        {"OK by letter", B::OkCancel, "o\n", R::Ok, 1},
        {"unknown answers ask again", B::YesNo, "maybe\n\nye\ny\n", R::Yes, 4},
        {"a letter no button starts with", B::OkCancel, "x\nc\n", R::Cancel, 2},
        {"end of input: Yes/No gives No", B::YesNo, "", R::No, 1},
        {"end of input after unknown answers", B::YesNo, "what\n", R::No, 2},
        {"end of input: Cancel where there is one", B::YesNoCancel, "", R::Cancel, 1},
        {"end of input: OK/Cancel", B::OkCancel, "", R::Cancel, 1},
        {"end of input: Retry/Cancel", B::RetryCancel, "", R::Cancel, 1},
        {"end of input: Abort/Retry/Ignore gives Abort", B::AbortRetryIgnore, "", R::Abort, 1},
        {"last line without a line end", B::YesNo, "yes", R::Yes, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pszName);
        std::istringstream input(c.m_pszInput);
        std::ostringstream output;
        CConsolePrompts prompts(input, output);
        EXPECT_EQ(prompts.MessageBox("Delete it?", "Nivlor", c.m_nButtons, MessageIcon::Question),
                  c.m_nExpected);
        const std::string strOutput = output.str();
        EXPECT_EQ(strOutput.rfind("Nivlor: Delete it?\n(", 0), 0u) << strOutput;
        int nQuestions = 0;
        for (size_t at = strOutput.find(")?\n"); at != std::string::npos;
             at = strOutput.find(")?\n", at + 1))
            ++nQuestions;
        EXPECT_EQ(nQuestions, c.m_nQuestions) << strOutput;
    }
}

TEST(ConsolePromptsTest, BoxShowsCaptionTextAndButtons) {
    std::istringstream input("no\n");
    std::ostringstream output;
    CConsolePrompts prompts(input, output);
    prompts.MessageBox("Line one\nLine two", "Nivlor Alert", B::YesNoCancel, MessageIcon::Stop);
    EXPECT_EQ(output.str(), "Nivlor Alert: Line one\nLine two\n(Yes/No/Cancel)?\n");
}

TEST(ConsolePromptsTest, OkBoxDoesNotReadInput) {
    std::istringstream input("yes\n");
    std::ostringstream output;
    CConsolePrompts prompts(input, output);
    EXPECT_EQ(prompts.MessageBox("Error setting up work folder\nProgram will not work properly.",
                                 "Nivlor", B::Ok, MessageIcon::Stop),
              R::Ok);
    EXPECT_EQ(output.str(),
              "Nivlor: Error setting up work folder\nProgram will not work properly.\n");
    // The line is still there for the next box.
    EXPECT_EQ(prompts.MessageBox("Again?", "Nivlor", B::YesNo, MessageIcon::Question), R::Yes);
}

TEST(ConsolePromptsTest, OwnButtonsAndSharedFirstLetters) {
    const std::vector<std::string> astrButtons{"&Disinfect", "Dis&connect", "&Ignore"};
    struct Case {
        const char* m_pszName;
        const char* m_pszInput;
        int m_nExpected;
    } cases[] = {
        {"shared letter names neither, asks again", "d\ni\n", 2},
        {"full name without the accelerator mark", "DISCONNECT\n", 1},
        {"unique letter", "i\n", 2},
        {"shared letter then end of input", "d\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pszName);
        std::istringstream input(c.m_pszInput);
        std::ostringstream output;
        CConsolePrompts prompts(input, output);
        EXPECT_EQ(prompts.AskButton("Trojan found", "Nivlor Alert", astrButtons, 2), c.m_nExpected);
        EXPECT_NE(output.str().find("(Disinfect/Disconnect/Ignore)?\n"), std::string::npos);
    }
}

TEST(ConsolePromptsTest, AlertDialogsOfferTheirButtons) {
    using A = AlertDialogAnswer;
    using D = DisinfectDialogAnswer;
    struct Case {
        const char* m_pszInput;
        A m_nAlert;
        D m_nDisinfect;
    } cases[] = {
        {"disconnect\ndisconnect\n", A::Disconnect, D::Disconnect},
        {"c\nDisinfect\n", A::Continue, D::Disinfect},
        // "d" starts two buttons of the Disinfect dialog and names neither.
        {"d\nd\nc\n", A::Disconnect, D::Cancel},
        {"", A::Continue, D::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_pszInput);
        std::istringstream input(c.m_pszInput);
        std::ostringstream output;
        CConsolePrompts prompts(input, output);
        EXPECT_EQ(prompts.RunAlertDialog("Not removed.\nDisconnect?"), c.m_nAlert);
        EXPECT_EQ(prompts.RunDisinfectDialog("Found."), c.m_nDisinfect);
        const std::string strOutput = output.str();
        EXPECT_EQ(
            strOutput.rfind("Nivlor Alert: Not removed.\nDisconnect?\n(Disconnect/Continue)?\n", 0),
            0u)
            << strOutput;
        EXPECT_NE(strOutput.find("Nivlor Alert: Found.\n(Disinfect/Disconnect/Cancel)?\n"),
                  std::string::npos)
            << strOutput;
    }
}

TEST(ConsolePromptsTest, BoxesFromSeveralThreadsDoNotInterleave) {
    constexpr int kThreads = 4;
    std::string strInput;
    for (int i = 0; i < kThreads; ++i)
        strInput += "y\n";
    std::istringstream input(strInput);
    std::ostringstream output;
    CConsolePrompts prompts(input, output);
    std::vector<std::thread> threads;
    std::vector<R> answers(kThreads);
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            answers[i] = prompts.MessageBox("Question " + std::to_string(i), "Nivlor", B::YesNo,
                                            MessageIcon::Question);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (R answer : answers)
        EXPECT_EQ(answer, R::Yes);
    // Each box is its two lines together.
    std::istringstream lines(output.str());
    std::string strLine;
    for (int i = 0; i < kThreads && std::getline(lines, strLine); ++i) {
        EXPECT_EQ(strLine.rfind("Nivlor: Question ", 0), 0u) << strLine;
        ASSERT_TRUE(std::getline(lines, strLine));
        EXPECT_EQ(strLine, "(Yes/No)?");
    }
}

} // namespace
} // namespace nivlor
