/*
 * Starts the capture helper as a child process, gives it a socket for control messages and a pipe
 * for frames, and reaps it at the end. Start makes both channels, hands one end of each to the
 * child and keeps the others in the object, where Send writes to the control one. A process id
 * above 0 marks a child still to be reaped and -1 marks a closed descriptor; Stop restores both,
 * so one object can be started again. Nothing here locks, so calls on one object must not overlap.
 */
#include "platform/net/capture_helper_process.h"

#include "platform/files/program_folder.h"
#include "platform/net/capture_stream_format.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef NIVLOR_INSTALLED_HELPER_FOLDER
#define NIVLOR_INSTALLED_HELPER_FOLDER "/usr/lib/nivlor"
#endif

namespace nivlor {

namespace {

// The pipe holds this much of the frames on their way, beyond the ring.
constexpr int kFramePipeBytes = 1024 * 1024;
// Below the descriptors the helper is given, so a move never lands on one.
constexpr int kFirstFreeFd = 10;

// stat follows symbolic links, so a link to a regular file counts, while a folder of that name
// does not.
bool IsRegularFile(const std::string& strPath) {
    struct stat info {};
    return stat(strPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A descriptor above the ones the helper is given; closes nFd. -1 on failure.
int MovedUp(int nFd) {
    if (nFd < 0 || nFd >= kFirstFreeFd)
        return nFd;
    // The copy keeps close-on-exec, so the high number itself does not reach the helper; only its
    // dup2 copy does.
    const int nMoved = fcntl(nFd, F_DUPFD_CLOEXEC, kFirstFreeFd);
    close(nFd);
    return nMoved;
}

// Writing -1 back makes a second call harmless, which Stop relies on when it runs again from the
// destructor.
void CloseFd(int& nFd) {
    if (nFd >= 0)
        close(nFd);
    nFd = -1;
}

} // namespace

std::string FindCaptureHelper(const std::string& strConfigured) {
    // Neither this path nor the installed one below is checked for existence; a wrong one shows up
    // as the error of Start.
    if (!strConfigured.empty())
        return strConfigured;
    const std::string strFolder = RunningProgramFolder();
    if (!strFolder.empty() && IsRegularFile(strFolder + "/" + kCaptureHelperName))
        return strFolder + "/" + kCaptureHelperName;
    return std::string(NIVLOR_INSTALLED_HELPER_FOLDER) + "/" + kCaptureHelperName;
}

CCaptureHelperProcess::~CCaptureHelperProcess() {
    Stop();
}

int CCaptureHelperProcess::Start(const std::string& strPath,
                                 const CaptureHelperArguments& arguments) {
    Stop();
    int anControl[2] = {-1, -1};
    int anFrames[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, anControl) != 0)
        return errno;
    // Close-on-exec on both channels keeps their ends out of other programs this process runs; a
    // stray copy of a write end would hold back the end of file.
    if (pipe2(anFrames, O_CLOEXEC) != 0) {
        const int nErrno = errno;
        close(anControl[0]);
        close(anControl[1]);
        return nErrno;
    }
    fcntl(anFrames[0], F_SETPIPE_SZ, kFramePipeBytes); // a smaller pipe serves too
    int nChildControl = MovedUp(anControl[1]);
    int nChildFrames = MovedUp(anFrames[1]);
    // Stored before the spawn, so the failure branch below can close them through the members.
    m_nControl = anControl[0];
    m_nFrames = anFrames[0];

    // These strings must outlive the spawn, as the argument array only points into them; a buffer
    // of 2 MiB is passed as "2097152".
    const std::string strBuffer = std::to_string(arguments.m_nBufferBytes);
    const std::string strSnap = std::to_string(arguments.m_nSnapLength);
    const char* apszArgv[] = {strPath.c_str(),
                              "--interface",
                              arguments.m_strInterface.c_str(),
                              "--promiscuous",
                              arguments.m_bPromiscuous ? "on" : "off",
                              "--buffer-bytes",
                              strBuffer.c_str(),
                              "--snap-length",
                              strSnap.c_str(),
                              nullptr};
    char* apszEnvironment[] = {nullptr};

    int nResult = nChildControl < 0 || nChildFrames < 0 ? EMFILE : 0;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (nResult == 0) {
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // dup2 clears close-on-exec on the copy. It would leave the flag set if source and target
        // were the same number, which is why both ends were moved up first.
        posix_spawn_file_actions_adddup2(&actions, nChildControl, capture_stream::kHelperControlFd);
        posix_spawn_file_actions_adddup2(&actions, nChildFrames, capture_stream::kHelperFrameFd);
        posix_spawnattr_init(&attributes);
        sigset_t noSignals;
        sigemptyset(&noSignals);
        sigset_t allSignals;
        sigfillset(&allSignals);
        // Blocked and ignored signals are inherited through exec, so the helper gets an empty mask
        // and default actions whatever the calling thread had set.
        posix_spawnattr_setsigmask(&attributes, &noSignals);
        posix_spawnattr_setsigdefault(&attributes, &allSignals);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                  POSIX_SPAWN_SETPGROUP);
        // posix_spawn returns the error number itself and does not report through errno.
        nResult = posix_spawn(&m_nPid, strPath.c_str(), &actions, &attributes,
                              const_cast<char* const*>(apszArgv), apszEnvironment);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // The parent must drop its copies of the child's ends: while it held the pipe's write end,
    // reading frames would never reach end of file after the helper ended.
    CloseFd(nChildControl);
    CloseFd(nChildFrames);
    if (nResult != 0) {
        // A failed spawn leaves the process id unspecified, so it is reset before Stop or
        // IsRunning can look at it.
        m_nPid = -1;
        CloseFd(m_nControl);
        CloseFd(m_nFrames);
    }
    return nResult;
}

bool CCaptureHelperProcess::Send(std::uint8_t nType, const void* pPayload, std::uint32_t nLength) {
    if (m_nControl < 0)
        return false;
    capture_stream::MessageHeader header{nType, {0, 0, 0}, nLength};
    char abMessage[sizeof header + 64];
    // The payload must fit the 64 bytes kept after the header; a longer one is refused whole, with
    // nothing sent.
    if (nLength > 64)
        return false;
    std::memcpy(abMessage, &header, sizeof header);
    // A message without payload may pass a null pointer.
    if (nLength)
        std::memcpy(abMessage + sizeof header, pPayload, nLength);
    const std::size_t nTotal = sizeof header + nLength;
    // Small enough that the socket takes it whole; MSG_NOSIGNAL: a helper
    // gone is an answer, not a signal.
    return send(m_nControl, abMessage, nTotal, MSG_NOSIGNAL) == static_cast<ssize_t>(nTotal);
}

std::string CCaptureHelperProcess::WaitForEnd(int nTimeoutMs) {
    if (m_nPid <= 0)
        return "was not running";
    int nStatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    pid_t nEnded = 0;
    // Looks every 2 ms, so a prompt exit is noticed early; with a timeout of 0 the helper gets one
    // look before the kill.
    while ((nEnded = waitpid(m_nPid, &nStatus, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (nEnded == 0) {
        kill(m_nPid, SIGKILL);
        // SIGKILL cannot be caught, so this wait may block; it is repeated only when a signal
        // interrupts it.
        while ((nEnded = waitpid(m_nPid, &nStatus, 0)) < 0 && errno == EINTR) {
        }
    }
    // Once reaped, the number may be given to another process, so it must not be waited for or
    // killed again.
    m_nPid = -1;
    if (nEnded < 0)
        return "ended";
    if (WIFSIGNALED(nStatus))
        return "was killed by signal " + std::to_string(WTERMSIG(nStatus)) + " (" +
               strsignal(WTERMSIG(nStatus)) + ")";
    return "ended with status " + std::to_string(WEXITSTATUS(nStatus));
}

void CCaptureHelperProcess::Stop() {
    // The channels close before the wait, since their closing is what tells the helper to end; it
    // then has one second before it is killed.
    CloseFd(m_nControl);
    CloseFd(m_nFrames);
    if (m_nPid > 0)
        WaitForEnd(1000);
}

} // namespace nivlor
