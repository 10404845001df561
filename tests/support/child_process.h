// A program the test runs as its child: started with execv, looked at
// without waiting, and killed and reaped when the object goes.
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nivlor::test {

// Generous: a sanitizer build on a loaded machine starts programs slowly.
inline constexpr std::chrono::seconds kChildWaitLimit{60};

class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess() {
        if (IsRunning())
            Kill();
    }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Runs strPath with astrArgv (the first is the program's name).
    bool Start(const std::string& strPath, std::vector<std::string> astrArgv) {
        std::vector<char*> apArgv;
        for (std::string& strArgument : astrArgv)
            apArgv.push_back(strArgument.data());
        apArgv.push_back(nullptr);
        m_nProcessId = fork();
        if (m_nProcessId == 0) {
            execv(strPath.c_str(), apArgv.data());
            _exit(127);
        }
        return m_nProcessId > 0;
    }

    pid_t ProcessId() const { return m_nProcessId; }

    // Whether it still runs; once it has ended it is reaped.
    bool IsRunning() {
        if (m_bEnded || m_nProcessId <= 0)
            return false;
        const pid_t nDone = waitpid(m_nProcessId, &m_nEndStatus, WNOHANG);
        m_bEnded = nDone == m_nProcessId;
        return nDone == 0;
    }

    // Waits at most kChildWaitLimit for the end; true when it came.
    bool WaitForEnd() {
        const auto deadline = std::chrono::steady_clock::now() + kChildWaitLimit;
        while (IsRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return m_bEnded;
    }
    bool EndedBySignal(int nSignal) {
        return WaitForEnd() && WIFSIGNALED(m_nEndStatus) && WTERMSIG(m_nEndStatus) == nSignal;
    }
    bool EndedWithStatus(int nStatus) {
        return WaitForEnd() && WIFEXITED(m_nEndStatus) && WEXITSTATUS(m_nEndStatus) == nStatus;
    }

    void Kill() {
        if (m_nProcessId <= 0 || m_bEnded)
            return;
        kill(m_nProcessId, SIGKILL);
        waitpid(m_nProcessId, &m_nEndStatus, 0);
        m_bEnded = true;
    }

private:
    pid_t m_nProcessId = -1;
    bool m_bEnded = false;
    int m_nEndStatus = 0;
};

} // namespace nivlor::test
