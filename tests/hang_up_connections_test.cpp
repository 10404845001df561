// The dial-up disconnect against stand-in pppd processes started by the
// test, whose pid files lie in a folder of the test's own.
#include "disinfect/alert_dialogs.h"
#include "disinfect/hang_up_connections.h"
#include "settings/profile.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef NIVLOR_STAND_IN_PPPD
#error "NIVLOR_STAND_IN_PPPD names the stand-in pppd"
#endif

namespace nivlor {
namespace {

namespace fs = std::filesystem;
constexpr std::chrono::seconds kWaitLimit{10};

// One stand-in pppd, a child of the test; killed and reaped when it goes.
class CStandInPppd {
public:
    CStandInPppd(const fs::path& pidFile, const std::string& strInterface) : m_pidFile(pidFile) {
        m_nProcessId = fork();
        if (m_nProcessId == 0) {
            execl(NIVLOR_STAND_IN_PPPD, "pppd", pidFile.c_str(), strInterface.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~CStandInPppd() {
        if (IsRunning()) {
            kill(m_nProcessId, SIGKILL);
            waitpid(m_nProcessId, nullptr, 0);
        }
    }
    CStandInPppd(const CStandInPppd&) = delete;
    CStandInPppd& operator=(const CStandInPppd&) = delete;

    pid_t ProcessId() const { return m_nProcessId; }

    // True once its pid file names it.
    bool IsUp() {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (IsRunning() && std::chrono::steady_clock::now() < deadline) {
            std::ifstream file(m_pidFile);
            pid_t nWritten = 0;
            if (file >> nWritten && nWritten == m_nProcessId)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool IsRunning() {
        if (m_bEnded || m_nProcessId <= 0)
            return false;
        const pid_t nDone = waitpid(m_nProcessId, &m_nStatus, WNOHANG);
        m_bEnded = nDone == m_nProcessId;
        return nDone == 0;
    }
    // True when it ends, within the bound, as a hung-up pppd does: status 0 on SIGTERM.
    bool EndsHungUp() {
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (IsRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return m_bEnded && WIFEXITED(m_nStatus) && WEXITSTATUS(m_nStatus) == 0;
    }
    void Kill() {
        kill(m_nProcessId, SIGKILL);
        waitpid(m_nProcessId, &m_nStatus, 0);
        m_bEnded = true;
    }

private:
    fs::path m_pidFile;
    pid_t m_nProcessId = -1;
    bool m_bEnded = false;
    int m_nStatus = 0;
};

class HangUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_run = fs::path(m_registry.Folder()) / "run";
        fs::create_directories(m_run);
        ASSERT_TRUE(WriteProfileString("Advanced", "PppPidFolder", m_run.c_str()));
    }

    // Links ppp0 ... ppp(n-1), each up.
    void StartLinks(int nCount) {
        for (int i = 0; i < nCount; ++i) {
            const std::string strInterface = "ppp" + std::to_string(i);
            m_apLinks.push_back(
                std::make_unique<CStandInPppd>(m_run / (strInterface + ".pid"), strInterface));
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
    std::vector<std::unique_ptr<CStandInPppd>> m_apLinks;
};

TEST_F(HangUpTest, EveryLinkIsHungUp) {
    StartLinks(3);
    // pppd's second pid file, named for the link, makes no second link.
    fs::copy_file(m_run / "ppp1.pid", m_run / "ppp-provider.pid");
    EXPECT_TRUE(HangUpAllConnections());
    for (auto& pLink : m_apLinks)
        EXPECT_TRUE(pLink->EndsHungUp());
}

TEST_F(HangUpTest, NoLinkIsSuccess) {
    EXPECT_TRUE(HangUpAllConnections());
    ASSERT_TRUE(WriteProfileString("Advanced", "PppPidFolder", (m_run / "missing").c_str()));
    EXPECT_TRUE(HangUpAllConnections());
}

TEST_F(HangUpTest, TwentyLinksAreHungUpButMoreHangUpNone) {
    StartLinks(21);
    EXPECT_FALSE(HangUpAllConnections());
    EXPECT_EQ(RunningLinks(), 21);

    m_apLinks.back()->Kill();
    EXPECT_TRUE(HangUpAllConnections());
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(m_apLinks[i]->EndsHungUp()) << i;
}

TEST_F(HangUpTest, AFolderThatCannotBeReadHangsUpNone) {
    StartLinks(1);
    const fs::path notAFolder = m_run / "not-a-folder";
    std::ofstream(notAFolder) << "ppp\n";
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
    EXPECT_FALSE(HangUpAllConnections(dropping));
    EXPECT_TRUE(m_apLinks[1]->IsRunning());
}

TEST_F(HangUpTest, StalePidFilesAreLeftAlone) {
    StartLinks(1);
    // A pid file whose id now belongs to another program, one of a process
    // that has ended, and one that names no process.
    const pid_t nOther = fork();
    if (nOther == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::ofstream(m_run / "ppp7.pid") << nOther << "\nppp7\n";
    std::ofstream(m_run / "ppp8.pid") << "999999999\nppp8\n";
    std::ofstream(m_run / "ppp9.pid") << "ppp9\n";
    EXPECT_TRUE(HangUpAllConnections());
    EXPECT_TRUE(m_apLinks[0]->EndsHungUp());
    EXPECT_EQ(waitpid(nOther, nullptr, WNOHANG), 0) << "another program was signalled";
    kill(nOther, SIGKILL);
    waitpid(nOther, nullptr, 0);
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
    const Case aCases[] = {
        {"alert, Disconnect", false, A::Disconnect, D::Cancel, MessageResult::Ok, true},
        {"alert, Continue", false, A::Continue, D::Cancel, MessageResult::Cancel, false},
        {"disinfect, Disinfect", true, A::Continue, D::Disinfect, MessageResult::Ok, false},
        {"disinfect, Disconnect", true, A::Continue, D::Disconnect, MessageResult::Cancel, true},
        {"disinfect, Cancel", true, A::Continue, D::Cancel, MessageResult::Cancel, false},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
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
        ASSERT_EQ(prompts.Shown().size(), 1u);
        EXPECT_EQ(prompts.Shown()[0].m_strText,
                  testCase.m_bDisinfectDialog ? "Found" : "Not removed");
    }
}

} // namespace
} // namespace nivlor
