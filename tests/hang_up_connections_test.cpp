// The dial-up disconnect against stand-in pppd processes started by the
// test, whose pid files lie in a folder of the test's own.
#include "disinfect/alert_dialogs.h"
#include "disinfect/hang_up_connections.h"
#include "settings/profile.h"
#include "support/child_process.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef NIVLOR_STAND_IN_PPPD
#error "NIVLOR_STAND_IN_PPPD names the stand-in pppd"
#endif

namespace nivlor {
namespace {

namespace fs = std::filesystem;

// One stand-in pppd, a child of the test.
class CStandInPppd {
public:
    // The list starts with the program's own name, as argv does. The constructor doesn't wait for
    // the child to write its pid file, so a test calls IsUp before it relies on the link being
    // listed.
    CStandInPppd(const fs::path& pidFile, const std::string& strInterface) : m_pidFile(pidFile) {
        m_process.Start(NIVLOR_STAND_IN_PPPD, {"pppd", pidFile.string(), strInterface});
    }

    // True once its pid file names it.
    bool IsUp() {
        const auto deadline = std::chrono::steady_clock::now() + test::kChildWaitLimit;
        // A child that ends early stops the wait at once instead of using up the whole limit.
        while (IsRunning() && std::chrono::steady_clock::now() < deadline) {
            std::ifstream file(m_pidFile);
            pid_t nWritten = 0;
            // Comparing with the child's own id turns away a file that is missing, empty or half
            // written. It also turns away one left by an earlier link: the dialog test starts a
            // new ppp0 on the same path for each case.
            if (file >> nWritten && nWritten == m_process.ProcessId())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool IsRunning() { return m_process.IsRunning(); }
    // True when it ends, within the bound, as a hung-up pppd does: status 0 on SIGTERM.
    bool EndsHungUp() { return m_process.EndedWithStatus(0); }
    void Kill() { m_process.Kill(); }

private:
    fs::path m_pidFile;
    test::CChildProcess m_process;
};

class HangUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_run = fs::path(m_registry.Folder()) / "run";
        fs::create_directories(m_run);
        // Points the search for pid files at the test's folder, so the pppd processes of the
        // machine running the test are not found through it.
        ASSERT_TRUE(WriteProfileString("Advanced", "PppPidFolder", m_run.c_str()));
    }

    // Links ppp0 ... ppp(n-1), each up.
    void StartLinks(int nCount) {
        for (int i = 0; i < nCount; ++i) {
            const std::string strInterface = "ppp" + std::to_string(i);
            m_apLinks.push_back(
                std::make_unique<CStandInPppd>(m_run / (strInterface + ".pid"), strInterface));
            // ASSERT_TRUE returns from the function it stands in, so StartLinks has to return
            // void.
            ASSERT_TRUE(m_apLinks.back()->IsUp()) << strInterface;
        }
    }
    int RunningLinks() {
        int nRunning = 0;
        for (auto& pLink : m_apLinks)
            nRunning += pLink->IsRunning();
        return nRunning;
    }

    test::TempRegistry m_registry;
    fs::path m_run;
    // Destroyed before m_run and m_registry, being declared last, so the link objects go while the
    // registry object that gave their folder still exists.
    std::vector<std::unique_ptr<CStandInPppd>> m_apLinks;
};

TEST_F(HangUpTest, EveryLinkIsHungUp) {
    StartLinks(3);
    // pppd's second pid file, named for the link, makes no second link.
    fs::copy_file(m_run / "ppp1.pid", m_run / "ppp-provider.pid");
    // The folder now holds four pid files for three processes: ppp1.pid and ppp-provider.pid carry
    // the same id.
    EXPECT_TRUE(HangUpAllConnections());
    for (auto& pLink : m_apLinks)
        EXPECT_TRUE(pLink->EndsHungUp());
}

TEST_F(HangUpTest, NoLinkIsSuccess) {
    EXPECT_TRUE(HangUpAllConnections());
    // A folder that doesn't exist counts as one without links, unlike a path that exists but can't
    // be listed as a folder.
    ASSERT_TRUE(WriteProfileString("Advanced", "PppPidFolder", (m_run / "missing").c_str()));
    EXPECT_TRUE(HangUpAllConnections());
}

TEST_F(HangUpTest, TwentyLinksAreHungUpButMoreHangUpNone) {
    // One link above the bound. The refusal has to come before the first signal, so all 21 must
    // still be running afterwards.
    StartLinks(21);
    EXPECT_FALSE(HangUpAllConnections());
    EXPECT_EQ(RunningLinks(), 21);

    // Leaves ppp0 to ppp19, exactly the twenty that are still accepted.
    m_apLinks.back()->Kill();
    EXPECT_TRUE(HangUpAllConnections());
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(m_apLinks[i]->EndsHungUp()) << i;
}

TEST_F(HangUpTest, AFolderThatCannotBeReadHangsUpNone) {
    StartLinks(1);
    const fs::path notAFolder = m_run / "not-a-folder";
    std::ofstream(notAFolder) << "ppp\n";
    // The folders are handed over directly here. The first is readable and holds a live link, the
    // second is a plain file that can't be listed, so ppp0 survives only if the whole listing is
    // finished before any hang-up.
    CPppdLinks links({m_run.string(), notAFolder.string()});
    EXPECT_FALSE(HangUpAllConnections(links));
    EXPECT_EQ(RunningLinks(), 1);
}

// The first link drops between the listing and its hang-up, so that its
// hang-up fails.
class CFirstLinkDropsAfterListing : public IPointToPointLinks {
public:
    CFirstLinkDropsAfterListing(IPointToPointLinks& links, CStandInPppd& first)
        : m_links(links), m_first(first) {}
    bool ListLinks(std::size_t nMax, std::vector<PppLink>& aLinks) override {
        const bool bListed = m_links.ListLinks(nMax, aLinks);
        // Killed after the real listing has run, so the list handed back still names a process
        // that is gone by the time HangUp is called for it.
        m_first.Kill();
        return bListed;
    }
    bool HangUp(const PppLink& link) override { return m_links.HangUp(link); }

private:
    IPointToPointLinks& m_links;
    CStandInPppd& m_first;
};

TEST_F(HangUpTest, AFailedHangUpLeavesTheLinksAfterIt) {
    StartLinks(2);
    CPppdLinks links({m_run.string()});
    CFirstLinkDropsAfterListing dropping(links, *m_apLinks[0]);
    // The check on ppp1 depends on ppp0 being hung up first: its failure stops the run, and ppp1
    // gets no signal. In the opposite order ppp1 would already have ended.
    EXPECT_FALSE(HangUpAllConnections(dropping));
    EXPECT_TRUE(m_apLinks[1]->IsRunning());
}

TEST_F(HangUpTest, StalePidFilesAreLeftAlone) {
    StartLinks(1);
    // A pid file whose id now belongs to another program, one of a process
    // that has ended, and one that names no process.
    test::CChildProcess other;
    // A live process that is not a pppd. Its id is valid, so a check that the id exists is not
    // enough to spare it.
    ASSERT_TRUE(other.Start("/bin/sleep", {"sleep", "600"}));
    std::ofstream(m_run / "ppp7.pid") << other.ProcessId() << "\nppp7\n";
    // This number lies above the largest process id Linux hands out, so it can't match a running
    // process by chance.
    std::ofstream(m_run / "ppp8.pid") << "999999999\nppp8\n";
    std::ofstream(m_run / "ppp9.pid") << "ppp9\n";
    // Stale files are passed over and don't turn the result into a failure; the one real link is
    // still hung up.
    EXPECT_TRUE(HangUpAllConnections());
    EXPECT_TRUE(m_apLinks[0]->EndsHungUp());
    EXPECT_TRUE(other.IsRunning()) << "another program was signalled";
}

TEST_F(HangUpTest, DisconnectInEitherDialogHangsUp) {
    struct Case {
        const char* m_pszName;
        bool m_bDisinfectDialog;
        AlertDialogAnswer m_nAlertAnswer;
        DisinfectDialogAnswer m_nDisinfectAnswer;
        MessageResult m_nResult;
        bool m_bHungUp;
    };
    using A = AlertDialogAnswer;
    using D = DisinfectDialogAnswer;
    // Each row fills in both answers, but only the one for its own dialog matters. The result
    // alone doesn't tell whether the link was hung up: Disconnect gives Ok in the alert dialog and
    // Cancel in the disinfect dialog.
    const Case aCases[] = {
        {"alert, Disconnect", false, A::Disconnect, D::Cancel, MessageResult::Ok, true},
        {"alert, Continue", false, A::Continue, D::Cancel, MessageResult::Cancel, false},
        {"disinfect, Disinfect", true, A::Continue, D::Disinfect, MessageResult::Ok, false},
        {"disinfect, Disconnect", true, A::Continue, D::Disconnect, MessageResult::Cancel, true},
        {"disinfect, Cancel", true, A::Continue, D::Cancel, MessageResult::Cancel, false},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        // A new link for each case, since the case before may have ended its own.
        CStandInPppd link(m_run / "ppp0.pid", "ppp0");
        ASSERT_TRUE(link.IsUp());
        test::CScriptedPrompts prompts;
        prompts.QueueAlertAnswer(testCase.m_nAlertAnswer);
        prompts.QueueDisinfectAnswer(testCase.m_nDisinfectAnswer);
        const MessageResult nResult = testCase.m_bDisinfectDialog
                                          ? CDisinfectDialog(prompts, "Found").DoModal()
                                          : CAlertDialog(prompts, "Not removed").DoModal();
        EXPECT_EQ(nResult, testCase.m_nResult);
        if (testCase.m_bHungUp) {
            EXPECT_TRUE(link.EndsHungUp());
        } else {
            EXPECT_TRUE(link.IsRunning());
        }
        // Both answers are queued, so this count shows that just one dialog was asked.
        ASSERT_EQ(prompts.Shown().size(), 1u);
        EXPECT_EQ(prompts.Shown()[0].m_strText,
                  testCase.m_bDisinfectDialog ? "Found" : "Not removed");
    }
}

} // namespace
} // namespace nivlor
