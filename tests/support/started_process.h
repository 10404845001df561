// A program the test starts, killed and reaped at the end unless the test
// has reaped it already. posix_spawn, so the child copies nothing of the test.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nivlor::test {

class CStartedProcess {
public:
    // astrArgv[0] is the program's full path. nStdin, when not -1, becomes
    // the child's standard input.
    explicit CStartedProcess(std::vector<std::string> astrArgv, int nStdin = -1) {
        std::vector<char*> apArgv;
        for (std::string& strArgument : astrArgv)
            apArgv.push_back(strArgument.data());
        apArgv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (nStdin >= 0)
            posix_spawn_file_actions_adddup2(&actions, nStdin, 0);
        if (posix_spawn(&m_pid, apArgv[0], &actions, nullptr, apArgv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~CStartedProcess() {
        if (m_pid > 0 && !m_bReaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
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

    // Waits for the end (at most 10 seconds); the signal that ended it, or
    // 0 when it exited or has not ended.
    int WaitForEnd() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int nStatus = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t done = waitpid(m_pid, &nStatus, WNOHANG);
            if (done == m_pid) {
                m_bReaped = true;
                return WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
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
