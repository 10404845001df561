// A program the benchmarks run beside themselves: started with its output
// sent to files (or thrown away), optionally inside a named network
// namespace, and waited for with its wall time and processor time.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nivlor::bench {

struct ChildOutcome {
    int m_nStatus = -1;        // exit status, -1 when it did not exit by itself
    double m_dWallSeconds = 0; // from the start to the end
    double m_dCpuSeconds = 0;  // user and system time of the program
};

class CChildProcess {
public:
    // strOut and strErr name the files for its output; empty throws it away.
    // strNamespace: a namespace under /run/netns to run in; empty for this one.
    bool Start(std::vector<std::string> astrArgv, const std::string& strOut = "",
               const std::string& strErr = "", const std::string& strNamespace = "") {
        std::vector<char*> apArgv;
        for (std::string& strArgument : astrArgv)
            apArgv.push_back(strArgument.data());
        apArgv.push_back(nullptr);
        const std::string strNamespacePath = "/run/netns/" + strNamespace;
        // Emptied here, so a reader never takes the last run's output for this one's.
        for (const std::string& strPath : {strOut, strErr})
            if (!strPath.empty())
                close(Output(strPath));
        m_start = std::chrono::steady_clock::now();
        m_pid = fork();
        if (m_pid == 0) {
            if (!strNamespace.empty()) {
                int nNamespace = open(strNamespacePath.c_str(), O_RDONLY | O_CLOEXEC);
                if (nNamespace < 0 || setns(nNamespace, CLONE_NEWNET) != 0)
                    _exit(126);
            }
            int nIn = open("/dev/null", O_RDONLY);
            int nOut = Output(strOut);
            int nErr = Output(strErr);
            if (nIn < 0 || nOut < 0 || nErr < 0)
                _exit(126);
            dup2(nIn, 0);
            dup2(nOut, 1);
            dup2(nErr, 2);
            execvp(apArgv[0], apArgv.data());
            _exit(127);
        }
        return m_pid > 0;
    }

    void Signal(int nSignal) const {
        if (m_pid > 0)
            kill(m_pid, nSignal);
    }

    // Waits at most limit, then kills it.
    ChildOutcome Wait(std::chrono::seconds limit = std::chrono::seconds(120)) {
        ChildOutcome outcome;
        if (m_pid <= 0)
            return outcome;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int nStatus = 0;
        rusage usage{};
        pid_t done = 0;
        while ((done = wait4(m_pid, &nStatus, WNOHANG, &usage)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            usleep(500);
        if (done == 0) {
            kill(m_pid, SIGKILL);
            wait4(m_pid, &nStatus, 0, &usage);
        } else if (done == m_pid && WIFEXITED(nStatus)) {
            outcome.m_nStatus = WEXITSTATUS(nStatus);
        }
        outcome.m_dWallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        outcome.m_dCpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        m_pid = -1;
        return outcome;
    }

    ~CChildProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    static int Output(const std::string& strPath) {
        return strPath.empty() ? open("/dev/null", O_WRONLY)
                               : open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    static double Seconds(const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; }

    pid_t m_pid = -1;
    std::chrono::steady_clock::time_point m_start;
};

// Runs the program to its end.
inline ChildOutcome RunChild(std::vector<std::string> astrArgv) {
    CChildProcess child;
    if (!child.Start(std::move(astrArgv)))
        return {};
    return child.Wait();
}

} // namespace nivlor::bench
