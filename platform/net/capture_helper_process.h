// The capture helper nivlor-capture as a child of the program: found beside
// the running program or where the package installs it (never through the
// environment), started with an empty environment and its two channels,
// and at the end stopped and reaped.
#pragma once

#include <string>
#include <sys/types.h>

namespace nivlor {

inline constexpr char kCaptureHelperName[] = "nivlor-capture";
// The group whose members may run the installed helper.
inline constexpr char kCaptureGroupName[] = "nivlor";

// strConfigured when not empty; else nivlor-capture in the running
// program's folder when there is one; else the installed one.
std::string FindCaptureHelper(const std::string& strConfigured);

struct CaptureHelperArguments {
    std::string m_strInterface;
    bool m_bPromiscuous = false;
    long long m_nBufferBytes = 0;
    long long m_nSnapLength = 0;
};

class CCaptureHelperProcess {
public:
    CCaptureHelperProcess() = default;
    ~CCaptureHelperProcess();
    CCaptureHelperProcess(const CCaptureHelperProcess&) = delete;
    CCaptureHelperProcess& operator=(const CCaptureHelperProcess&) = delete;

    // Starts the helper in a process group of its own (a Ctrl+C meant for
    // the program does not end it), its standard input and output on
    // /dev/null. 0, or the errno of the start that failed (EACCES: this
    // user may not run it).
    int Start(const std::string& strPath, const CaptureHelperArguments& arguments);
    bool IsRunning() const { return m_nPid > 0; }
    int ControlFd() const { return m_nControl; }
    int FrameFd() const { return m_nFrames; }

    // Writes a whole message to the control socket; false when it is gone.
    bool Send(std::uint8_t nType, const void* pPayload, std::uint32_t nLength);
    // Waits up to nTimeoutMs for the helper to end, then kills it; reaps
    // it and says how it ended ("ended with status 1", "was killed by signal 9").
    std::string WaitForEnd(int nTimeoutMs);
    // Closes both channels, which asks the helper to end, and reaps it.
    void Stop();

private:
    pid_t m_nPid = -1;
    int m_nControl = -1;
    int m_nFrames = -1;
};

} // namespace nivlor
