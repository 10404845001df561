/*
 * Feeds scripted answers to CConsolePrompts and compares the returned button and the text written.
 * Most cases build the prompts over string streams, where the whole input is known beforehand and
 * running out of it stands for the end of the terminal input. The stop cases use pipes instead,
 * because they need a descriptor to wait on. Several boxes asked through one object share its
 * input, so a line that one box leaves unread answers the next. The question count is taken from
 * the output by looking for the end of the button line, which shows whether an answer was accepted
 * or asked again.
 */
#include "console/answer_lines.h"
#include "console/console_prompts.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nivlor {
namespace {

using R = MessageResult;
using B = MessageButtons;

// An answer counts if it is a whole button name or a single first letter, ignoring case and
// surrounding blanks. Other prefixes do not: in "maybe\n\nye\ny\n" the word, the empty line and
// "ye" are each refused and "y" is taken, giving four questions. When input runs out the box
// answers with Cancel if it has one, otherwise No for Yes/No and Abort for Abort/Retry/Ignore.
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
        // rfind with position 0 can match only at the start, so this is a prefix test. The "("
        // proves that the button line follows the text directly.
        EXPECT_EQ(strOutput.rfind("Nivlor: Delete it?\n(", 0), 0u) << strOutput;
        int nQuestions = 0;
        // ")?\n" closes a button line. The message itself ends in "it?\n" with no bracket before
        // the question mark, so it is not counted.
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
    // The whole output is compared, so the icon must leave no trace in it and the line break
    // inside the text must come through unchanged.
    EXPECT_EQ(output.str(), "Nivlor Alert: Line one\nLine two\n(Yes/No/Cancel)?\n");
}

TEST(ConsolePromptsTest, OkBoxDoesNotReadInput) {
    // This line would be a valid answer to a Yes/No box. It shows later whether the OK box
    // consumed it.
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

// Buttons are given as labels with "&" marks and the answer is an index into the list. The mark is
// dropped from both the printed name and the name that is matched, and "d" is refused because
// Disinfect and Disconnect both begin with it.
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
        // The last argument, 2, is the index returned when input ends without a usable answer, as
        // in the "d\n" case.
        EXPECT_EQ(prompts.AskButton("Trojan found", "Nivlor Alert", astrButtons, 2), c.m_nExpected);
        EXPECT_NE(output.str().find("(Disinfect/Disconnect/Ignore)?\n"), std::string::npos);
    }
}

TEST(ConsolePromptsTest, AlertDialogsOfferTheirButtons) {
    using A = AlertDialogAnswer;
    using D = DisinfectDialogAnswer;
    // One input serves both dialogs in turn, the alert first. With "d\nd\nc\n" the first "d" means
    // Disconnect, since the alert's other button is Continue; the second is refused by the
    // Disinfect dialog, which asks again and takes "c" as Cancel.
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
        // Searched for anywhere rather than at the start, because the alert's output comes before
        // it.
        EXPECT_NE(strOutput.find("Nivlor Alert: Found.\n(Disinfect/Disconnect/Cancel)?\n"),
                  std::string::npos)
            << strOutput;
    }
}

// Outside text in a box (a watched value, a file name) reaches the terminal
// with its control characters spelled out; the box's own line breaks stay.
TEST(ConsolePromptsTest, ControlCharactersAreEscaped) {
    struct Case {
        const char* m_pszName;
        std::string m_strText;
        std::string m_strCaption;
        std::string m_strOutput;
    };
    const Case aCases[] = {
        {"an escape sequence", "Value data:   \x1B]0;owned\x07\x1B[2J", "Nivlor",
         "Nivlor: Value data:   \\x1B]0;owned\\x07\\x1B[2J\n"},
        {"a carriage return that would overwrite the line", "run=C:\\EVIL.EXE\rrun=", "Nivlor",
         "Nivlor: run=C:\\EVIL.EXE\\x0Drun=\n"},
        {"line breaks and tabs kept, DEL escaped", "one\n\ttwo\x7F", "Nivlor",
         "Nivlor: one\n\ttwo\\x7F\n"},
        {"the caption too", "text", "Nivlor\x1B[1m", "Nivlor\\x1B[1m: text\n"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        std::istringstream input;
        std::ostringstream output;
        CConsolePrompts prompts(input, output);
        // An OK box reads no answer, so the empty input does not matter and the output is just the
        // caption and text line.
        prompts.MessageBox(testCase.m_strText, testCase.m_strCaption, B::Ok, MessageIcon::Stop);
        EXPECT_EQ(output.str(), testCase.m_strOutput);
    }
}

// Answers read from a pipe: a readable stop descriptor (a stop signal came)
// ends the wait with the answer of the end of the input, for that box and
// every later one, even with an answer typed ahead. Where the stop did not
// end the wait, the case would wait for ever.
TEST(ConsolePromptsTest, AStopEndsTheWaitForAnAnswer) {
    struct Case {
        const char* m_pszName;
        std::string m_strInput;
        // True closes the write end before the first question, so the reader meets the end of the
        // input once the written bytes are used up. Otherwise the pipe stays open and a box has to
        // accept an answer at its line end.
        bool m_bInputClosed;
        bool m_bStopped;
        R m_nFirst;
        R m_nSecond;
        int m_nQuestions;
    };
    // More than twice the bound, so a reader that cut the line into pieces and judged each one
    // would ask too often. Expected are three questions: the long line refused, then "y" for the
    // first box and "y" for the second.
    const std::string strLongLine(kMaxAnswerLineBytes * 2 + 7, 'y');
    const Case aCases[] = {
        {"answers from the descriptor", "yes\nno\n", false, false, R::Yes, R::No, 2},
        {"a stop and no answer", "", false, true, R::No, R::No, 2},
        {"a stop and an answer typed ahead", "yes\nyes\n", false, true, R::No, R::No, 2},
        {"the end of the input", "", true, false, R::No, R::No, 2},
        {"the last line without a line end", "yes", true, false, R::Yes, R::No, 2},
        {"a line over the bound is one unknown answer", strLongLine + "\ny\ny\n", false, false,
         R::Yes, R::Yes, 3},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        int aInput[2];
        int aStop[2];
        ASSERT_EQ(pipe(aInput), 0);
        ASSERT_EQ(pipe(aStop), 0);
        // Written before anything reads, on the same thread, so the input has to fit in the pipe's
        // buffer or this call would block.
        ASSERT_EQ(write(aInput[1], testCase.m_strInput.data(), testCase.m_strInput.size()),
                  static_cast<ssize_t>(testCase.m_strInput.size()));
        if (testCase.m_bInputClosed)
            close(aInput[1]);
        // One unread byte is enough to make the stop descriptor readable.
        if (testCase.m_bStopped) {
            ASSERT_EQ(write(aStop[1], "s", 1), 1);
        }
        std::ostringstream output;
        {
            // The inner block destroys the prompts before the descriptors they use are closed
            // below.
            CConsolePrompts prompts(aInput[0], aStop[0], output);
            EXPECT_EQ(prompts.MessageBox("First?", "Nivlor", B::YesNo, MessageIcon::Question),
                      testCase.m_nFirst);
            EXPECT_EQ(prompts.MessageBox("Second?", "Nivlor", B::YesNo, MessageIcon::Question),
                      testCase.m_nSecond);
        }
        const std::string strOutput = output.str();
        int nQuestions = 0;
        for (size_t at = strOutput.find(")?\n"); at != std::string::npos;
             at = strOutput.find(")?\n", at + 1))
            ++nQuestions;
        EXPECT_EQ(nQuestions, testCase.m_nQuestions) << strOutput;
        for (int fd : {aInput[0], aStop[0], aStop[1]})
            close(fd);
        // Closed only if the case has not done so already, since a second close could hit an
        // unrelated descriptor that had been given the same number.
        if (!testCase.m_bInputClosed)
            close(aInput[1]);
    }
}

TEST(ConsolePromptsTest, BoxesFromSeveralThreadsDoNotInterleave) {
    constexpr int kThreads = 4;
    std::string strInput;
    // The answers are all alike because the order in which the threads reach the input is not
    // fixed.
    for (int i = 0; i < kThreads; ++i)
        strInput += "y\n";
    std::istringstream input(strInput);
    std::ostringstream output;
    CConsolePrompts prompts(input, output);
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<R> answers(kThreads);
    // The index is captured by value, as the loop variable changes while the threads run.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            answers[i] = prompts.MessageBox("Question " + std::to_string(i), "Nivlor", B::YesNo,
                                            MessageIcon::Question);
        });
    // Joining first makes the answers and the output complete and free of races when they are read
    // below.
    for (std::thread& thread : threads)
        thread.join();
    for (R answer : answers)
        EXPECT_EQ(answer, R::Yes);
    // Each box is its two lines together.
    std::istringstream lines(output.str());
    std::string strLine;
    // Each pass takes one box, two lines. Only the start of the first line is compared, because
    // the boxes may come in any order; another box's text between the two would fail the button
    // line check.
    for (int i = 0; i < kThreads && std::getline(lines, strLine); ++i) {
        EXPECT_EQ(strLine.rfind("Nivlor: Question ", 0), 0u) << strLine;
        ASSERT_TRUE(std::getline(lines, strLine));
        EXPECT_EQ(strLine, "(Yes/No)?");
    }
}

} // namespace
} // namespace nivlor
