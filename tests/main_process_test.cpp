// The Process tab's rows against processes the test starts, and the ending
// of a process with its questions and messages.
#include "inspect/main_process.h"
#include "settings/settings.h"
#include "support/started_process.h"
#include "support/test_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <unistd.h>

namespace nivlor {
namespace {

using test::CStartedProcess;
using test::ShownMessage;

// The tree as rows with their texts, images and children.
class CRecordingProcessTree : public IProcessTree {
public:
    // The defaults are those of a row that has no image and stands at the top level.
    struct Node {
        std::array<std::string, 5> m_astrTexts;
        int m_nImage = -1;
        ProcessTreeRow m_parent = kNoTreeRow;
    };

    void SetWaitCursor(bool bWait) override { m_bWaitCursor = bWait; }
    void SetRedraw(bool bRedraw) override { m_bRedraw = bRedraw; }
    void DeleteAllItems() override { m_mapNodes.clear(); }
    ProcessTreeRow InsertItem(const std::string& strText, ProcessTreeRow parent,
                              int nImage) override {
        // Row numbers go up and are not used again, even after DeleteAllItems, so a handle from
        // before a refresh cannot match a new row. It also makes the map's order the order of
        // insertion, which the comparison of the details relies on.
        const ProcessTreeRow row = ++m_nLastRow;
        m_mapNodes[row] = Node{{strText}, nImage, parent};
        return row;
    }
    void SetItemText(ProcessTreeRow row, int nColumn, const std::string& strText) override {
        m_mapNodes.at(row).m_astrTexts.at(static_cast<std::size_t>(nColumn)) = strText;
    }
    // Removes the row and its direct children. That is enough for this tree, where details stand
    // one level below their process.
    void DeleteItem(ProcessTreeRow row) override {
        std::erase_if(m_mapNodes, [row](const auto& item) {
            return item.first == row || item.second.m_parent == row;
        });
    }
    void SelectItem(ProcessTreeRow row) override { m_selected = row; }

    std::map<ProcessTreeRow, Node> m_mapNodes;
    ProcessTreeRow m_selected = kNoTreeRow;
    bool m_bWaitCursor = false;
    bool m_bRedraw = true;

private:
    ProcessTreeRow m_nLastRow = kNoTreeRow;
};

// /bin may be a link, while a running process reports the resolved path of its program, so the
// expected path is resolved as well.
const std::string kSleep = std::filesystem::canonical("/bin/sleep").string();

// The package database's own answer, from dpkg-query: version, maintainer, summary.
std::array<std::string, 3> CoreutilsByDpkgQuery() {
    // The fields stay empty if the command cannot be started or prints fewer lines.
    std::array<std::string, 3> astrFields;
    std::FILE* pPipe = popen(
        "dpkg-query -W -f='${Version}\\n${Maintainer}\\n${binary:Summary}\\n' coreutils", "r");
    if (!pPipe)
        return astrFields;
    char szLine[512];
    for (std::string& strField : astrFields)
        if (std::fgets(szLine, sizeof szLine, pPipe))
            strField = std::string(szLine, std::strcspn(szLine, "\n"));
    pclose(pPipe);
    return astrFields;
}

class MainProcessTest : public ::testing::Test {
protected:
    // The pointer leads into the rows held by m_process. Look the row up again after a Refresh or
    // an ended process rather than keeping it.
    const CMainProcess::ProcessRow* RowOf(pid_t pid) const {
        for (const CMainProcess::ProcessRow& row : m_process.GetRows())
            if (row.m_dwId == static_cast<DWORD>(pid))
                return &row;
        return nullptr;
    }

    std::vector<std::string> TitlesOf(const CMainProcess::ProcessRow& row) const {
        std::vector<std::string> astrTitles;
        for (const auto& [strTitle, strValue] : row.m_aDetails)
            astrTitles.push_back(strTitle);
        return astrTitles;
    }

    std::vector<ShownMessage> Shown() const { return m_prompts.Shown(); }

    // The row of a sleep the test has started, after a refresh.
    ProcessTreeRow ListedRow(const CStartedProcess& sleeper) {
        // A process just started may not be running its program yet, so a refresh made too early
        // could list it under another name. ListedRow returns a value and cannot use ASSERT; it
        // returns kNoTreeRow on failure, and the callers check for that.
        EXPECT_TRUE(sleeper.WaitForProgram(kSleep));
        m_process.Refresh();
        const CMainProcess::ProcessRow* pRow = RowOf(sleeper.Pid());
        EXPECT_NE(pRow, nullptr);
        return pRow ? pRow->m_row : kNoTreeRow;
    }

    CRecordingProcessTree m_tree;
    test::CScriptedPrompts m_prompts;
    CMainProcess m_process{m_tree, m_prompts};
};

TEST_F(MainProcessTest, StartedProgramsAreListedWithTheirDetails) {
    CStartedProcess normal({kSleep, "600"});
    // nice replaces itself with the sleep, so the process id stays the same and the wait below
    // ends when the program has changed.
    CStartedProcess idle({"/usr/bin/nice", "-n", "19", kSleep, "600"});
    ASSERT_TRUE(normal.WaitForProgram(kSleep));
    ASSERT_TRUE(idle.WaitForProgram(kSleep));
    m_process.Refresh();

    const std::array<std::string, 3> astrPackage = CoreutilsByDpkgQuery();
    const std::pair<CStartedProcess*, const char*> aCases[] = {
        {&normal, "NORMAL_PRIORITY_CLASS (32)"},
        {&idle, "IDLE_PRIORITY_CLASS (64)"},
    };
    for (const auto& [pProcess, pszPriority] : aCases) {
        const CMainProcess::ProcessRow* pRow = RowOf(pProcess->Pid());
        ASSERT_NE(pRow, nullptr) << pszPriority;
        // The columns are program, summary, version, maintainer and package, whereas the query
        // gives version, maintainer and summary; hence the indices 2, 0, 1.
        EXPECT_EQ(pRow->m_astrColumns,
                  (std::array<std::string, 5>{"sleep", astrPackage[2], astrPackage[0],
                                              astrPackage[1], "coreutils"}));
        // A sleeping program has had no processor time to show.
        ASSERT_EQ(TitlesOf(*pRow), (std::vector<std::string>{"Process ID", "Full Path",
                                                             "Priority Class", "Creation Time"}));
        EXPECT_EQ(pRow->m_aDetails[0].second, std::to_string(pProcess->Pid()));
        EXPECT_EQ(pRow->m_aDetails[1].second, kSleep);
        EXPECT_EQ(pRow->m_aDetails[2].second, pszPriority);
        EXPECT_FALSE(pRow->m_aDetails[3].second.empty());

        // The tree shows the same: the row with image 0, its details under it.
        const auto& node = m_tree.m_mapNodes.at(pRow->m_row);
        EXPECT_EQ(node.m_astrTexts, pRow->m_astrColumns);
        EXPECT_EQ(node.m_nImage, 0);
        std::vector<std::pair<std::string, std::string>> aShownDetails;
        // The map runs in row order, which is the order of insertion, so the details can be
        // compared with pRow's as a sequence.
        for (const auto& [row, detail] : m_tree.m_mapNodes)
            if (detail.m_parent == pRow->m_row) {
                EXPECT_EQ(detail.m_nImage, -1);
                aShownDetails.emplace_back(detail.m_astrTexts[0], detail.m_astrTexts[1]);
            }
        EXPECT_EQ(aShownDetails, pRow->m_aDetails);
    }

    // This test has used the processor; its times are in milliseconds.
    const CMainProcess::ProcessRow* pOwn = RowOf(getpid());
    ASSERT_NE(pOwn, nullptr);
    int nTimeRows = 0;
    for (const auto& [strTitle, strValue] : pOwn->m_aDetails)
        if (strTitle == "Kernel Time" || strTitle == "User Time") {
            ++nTimeRows;
            // The pattern refuses a leading zero: a time of 0 ms should have no row at all. Either
            // of the two times may therefore be missing, and one is enough below.
            EXPECT_TRUE(std::regex_match(strValue, std::regex("[1-9][0-9]* ms"))) << strValue;
        }
    EXPECT_GT(nTimeRows, 0);

    ASSERT_FALSE(m_process.GetRows().empty());
    EXPECT_EQ(m_tree.m_selected, m_process.GetRows().front().m_row);
    // Both flags must be back at rest, or the tree would stay frozen or keep its wait cursor after
    // a refresh.
    EXPECT_TRUE(m_tree.m_bRedraw);
    EXPECT_FALSE(m_tree.m_bWaitCursor);
}

TEST_F(MainProcessTest, WindowsNtNamesProcessTwoWhenItsProgramCannotBeRead) {
    char szTarget[256];
    // A kernel thread has a readable stat file but no program, so reading its exe link fails with
    // ENOENT. Any other outcome means that process 2 is something else here, and the test does not
    // apply.
    if (access("/proc/2/stat", R_OK) != 0 ||
        readlink("/proc/2/exe", szTarget, sizeof szTarget) >= 0 || errno != ENOENT)
        GTEST_SKIP() << "process 2 here is not a kernel thread";
    m_process.Refresh();
    EXPECT_EQ(RowOf(2), nullptr);

    // The variable is removed again before the first check, as a failed ASSERT would leave the
    // test early and let it affect later ones.
    setenv("NIVLOR_OS", "nt", 1);
    m_process.Refresh();
    unsetenv("NIVLOR_OS");
    const CMainProcess::ProcessRow* pRow = RowOf(2);
    ASSERT_NE(pRow, nullptr);
    EXPECT_EQ(pRow->m_astrColumns[0], "System");
    EXPECT_EQ(pRow->m_aDetails.at(1), (std::pair<std::string, std::string>{"Full Path", "System"}));
}

const char* const kQuestion =
    "Are you sure you want to terminate this process?\nThis could result a "
    "data loss and make your system unstable. ";

TEST_F(MainProcessTest, YesEndsTheProcessAndRemovesItsRow) {
    CStartedProcess sleeper({kSleep, "600"});
    const ProcessTreeRow row = ListedRow(sleeper);
    ASSERT_NE(row, kNoTreeRow);

    // The answer is queued first because TerminateItem asks its question before it returns.
    m_prompts.QueueAnswer(MessageResult::Yes);
    m_process.TerminateItem(row);
    EXPECT_EQ(sleeper.WaitForEnd().m_nSignal, SIGKILL);
    EXPECT_EQ(RowOf(sleeper.Pid()), nullptr);
    EXPECT_EQ(m_tree.m_mapNodes.count(row), 0u);
    const std::vector<ShownMessage> aShown = Shown();
    ASSERT_EQ(aShown.size(), 1u);
    EXPECT_EQ(aShown[0].m_strText, kQuestion);
    EXPECT_EQ(aShown[0].m_strCaption, kAppName);
    EXPECT_EQ(aShown[0].m_nButtons, MessageButtons::YesNo);
    EXPECT_EQ(aShown[0].m_nIcon, MessageIcon::Question);
}

TEST_F(MainProcessTest, NoADetailRowOrNoRowLeaveTheProcessAlone) {
    CStartedProcess sleeper({kSleep, "600"});
    const ProcessTreeRow row = ListedRow(sleeper);
    ASSERT_NE(row, kNoTreeRow);
    ProcessTreeRow detail = kNoTreeRow;
    // Takes the first detail row under the process.
    for (const auto& [child, node] : m_tree.m_mapNodes)
        if (node.m_parent == row && detail == kNoTreeRow)
            detail = child;

    m_prompts.QueueAnswer(MessageResult::No);
    m_process.TerminateItem(row);
    // This Yes is there to be refused: if a detail row led to a question, it would end the
    // process. The single message counted below is the question answered with No.
    m_prompts.QueueAnswer(MessageResult::Yes);
    m_process.TerminateItem(detail);
    m_process.TerminateItem(kNoTreeRow);
    EXPECT_EQ(Shown().size(), 1u);
    EXPECT_TRUE(sleeper.IsRunning());
    EXPECT_NE(RowOf(sleeper.Pid()), nullptr);
}

TEST_F(MainProcessTest, AProcessThatCannotBeEndedShowsTwoMessagesAndKeepsItsRow) {
    // One ended before the user answers; one that has started another program
    // since it was listed, so that it is no longer the process listed.
    CStartedProcess ended({kSleep, "600"});
    // The shell waits in "read line" on this pipe, which lets the test choose when it becomes
    // another program. O_CLOEXEC keeps the pipe's own descriptors from staying open in the started
    // programs.
    int anPipe[2];
    ASSERT_EQ(pipe2(anPipe, O_CLOEXEC), 0);
    CStartedProcess changed({"/bin/sh", "-c", "read line; exec " + kSleep + " 60"},
                            {anPipe[0], "", ""});
    close(anPipe[0]);
    ASSERT_TRUE(ended.WaitForProgram(kSleep));
    // The refresh must come between the two starts and the two changes: it lists the first process
    // alive and the second still as a shell.
    m_process.Refresh();
    ASSERT_NE(RowOf(ended.Pid()), nullptr);
    ASSERT_NE(RowOf(changed.Pid()), nullptr);
    ended.End();
    ASSERT_EQ(write(anPipe[1], "\n", 1), 1);
    close(anPipe[1]);
    // Without this wait the shell might not have changed yet, and would then still be the process
    // listed and be ended.
    ASSERT_TRUE(changed.WaitForProgram(kSleep));

    for (const CStartedProcess* pProcess : {&ended, &changed}) {
        const ProcessTreeRow row = RowOf(pProcess->Pid())->m_row;
        const std::size_t nShownBefore = Shown().size();
        m_prompts.QueueAnswer(MessageResult::Yes);
        m_process.TerminateItem(row);
        const std::vector<ShownMessage> aShown = Shown();
        // Three messages are added: the question, the failed opening with its error number, and
        // the final refusal.
        ASSERT_EQ(aShown.size(), nShownBefore + 3);
        EXPECT_EQ(aShown[nShownBefore + 1].m_strText, "OpenProcess() failed, Error #87");
        EXPECT_EQ(aShown[nShownBefore + 1].m_nButtons, MessageButtons::Ok);
        EXPECT_EQ(aShown[nShownBefore + 1].m_nIcon, MessageIcon::None);
        EXPECT_EQ(aShown[nShownBefore + 2].m_strText, "Unable to ternminate this process.");
        EXPECT_EQ(aShown[nShownBefore + 2].m_nIcon, MessageIcon::Stop);
        EXPECT_NE(RowOf(pProcess->Pid()), nullptr);
        EXPECT_EQ(m_tree.m_mapNodes.count(row), 1u);
    }
    // The process now running under the listed id must not have been harmed by the Yes.
    EXPECT_TRUE(changed.IsRunning());
}

TEST(ProcessFileNameTest, WindowsNamesKeepTheirPrefixRules) {
    struct Case {
        const char* m_pszFileName;
        const char* m_pszFullPath;
        const char* m_pszRowText;
    };
    const Case aCases[] = {
        {"\\??\\C:\\WINDOWS\\SYSTEM32\\CSRSS.EXE", "C:\\WINDOWS\\SYSTEM32\\CSRSS.EXE", "CSRSS.EXE"},
        {"C:\\WINDOWS\\EXPLORER.EXE", "C:\\WINDOWS\\EXPLORER.EXE", "EXPLORER.EXE"},
        {"/usr/bin/sleep", "/usr/bin/sleep", "sleep"},
        {"System", "System", "System"},
    };
    for (const Case& c : aCases) {
        std::string strFullPath;
        std::string strRowText;
        SplitProcessFileName(c.m_pszFileName, strFullPath, strRowText);
        EXPECT_EQ(strFullPath, c.m_pszFullPath);
        EXPECT_EQ(strRowText, c.m_pszRowText);
    }
    // "\SystemRoot" is replaced at the start of the name only, and an empty root leaves the name
    // as it was. In the last check the same word stands after a drive and is kept.
    EXPECT_EQ(WithSystemRoot("\\SystemRoot\\System32\\smss.exe", "C:\\WINDOWS"),
              "C:\\WINDOWS\\System32\\smss.exe");
    EXPECT_EQ(WithSystemRoot("\\SystemRoot\\System32\\smss.exe", ""),
              "\\SystemRoot\\System32\\smss.exe");
    EXPECT_EQ(WithSystemRoot("C:\\SystemRoot\\x.exe", "C:\\WINDOWS"), "C:\\SystemRoot\\x.exe");
}

} // namespace
} // namespace nivlor
