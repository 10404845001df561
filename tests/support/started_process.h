// A program the test starts, killed and reaped at the end unless it has
// ended and been waited for already. posix_spawn, so the child copies
// nothing of the test.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nivlor::test {

// Where the child's standard streams go; the test's own where not given.
struct StartedProcessStreams {
    int m_nStdin = -1;
    std::string m_strStdout;
    std::string m_strStderr;
};

struct ProcessEnd {
    bool m_bEnded = false;
    int m_nExitStatus = -1; // when it exited
    int m_nSignal = 0;      // when a signal ended it
};

class CStartedProcess {
public:
    // astrArgv[0] is the program's full path.
    explicit CStartedProcess(std::vector<std::string> astrArgv,
                             const StartedProcessStreams& streams = {}) {
        std::vector<char*> apArgv;
        for (std::string& strArgument : astrArgv)
            apArgv.push_back(strArgument.data());
        apArgv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (streams.m_nStdin >= 0)
            posix_spawn_file_actions_adddup2(&actions, streams.m_nStdin, 0);
        const std::pair<int, const std::string*> aOutputs[] = {{1, &streams.m_strStdout},
                                                               {2, &streams.m_strStderr}};
        for (const auto& [nStream, pstrPath] : aOutputs)
            if (!pstrPath->empty())
                posix_spawn_file_actions_addopen(&actions, nStream, pstrPath->c_str(),
                                                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, apArgv[0], &actions, nullptr, apArgv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CStartedProcess() {
        if (m_pid > 0 && !m_bReaped)
            End();
    }
    CStartedProcess(const CStartedProcess&) = delete;
    CStartedProcess& operator=(const CStartedProcess&) = delete;

    pid_t Pid() const { return m_pid; }

    // True once /proc/PID/exe names strProgram (at most 10 seconds): the
    // process has reached that program.
    bool WaitForProgram(const std::string& strProgram) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const std::string strLink = "/proc/" + std::to_string(m_pid) + "/exe";
        while (std::chrono::steady_clock::now() < deadline) {
            char szTarget[4096];
            const ssize_t cbTarget = readlink(strLink.c_str(), szTarget, sizeof szTarget);
            if (cbTarget > 0 &&
                std::string(szTarget, static_cast<std::size_t>(cbTarget)) == strProgram)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waits for the end for at most the time given, and reaps the process.
    ProcessEnd WaitForEnd(std::chrono::seconds limit = std::chrono::seconds(10)) {
        ProcessEnd end;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int nStatus = 0;
        while (m_pid > 0 && !m_bReaped && std::chrono::steady_clock::now() < deadline) {
            if (waitpid(m_pid, &nStatus, WNOHANG) == m_pid) {
                m_bReaped = true;
                end.m_bEnded = true;
                end.m_nExitStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
                end.m_nSignal = WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return end;
    }

    // Not ended (a process that has ended and is not yet reaped has ended).
    bool IsRunning() const {
        siginfo_t info{};
        return !m_bReaped &&
               waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // Ends and reaps the process now.
    void End() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_bReaped = true;
    }

private:
    pid_t m_pid = -1;
    bool m_bReaped = false;
};

} // namespace nivlor::test
