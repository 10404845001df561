// A stand-in for pppd, for tests, built as a program named "pppd": it writes
// its pid file as pppd does (the id, then the interface name), waits for the
// SIGTERM with which poff hangs a link up, removes the file and ends with
// status 0. Left alone it ends by itself after two minutes with status 3.
// Usage: pppd PID_FILE INTERFACE
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGTERM);
    sigprocmask(SIG_BLOCK, &hangUp, nullptr);
    // Written beside it and renamed, so that no one reads half a file.
    const std::string strPidFile = argv[1];
    const std::string strNew = strPidFile + ".new";
    std::FILE* pFile = std::fopen(strNew.c_str(), "w");
    if (!pFile)
        return 2;
    std::fprintf(pFile, "%d\n%s\n", static_cast<int>(getpid()), argv[2]);
    if (std::fclose(pFile) != 0 || std::rename(strNew.c_str(), strPidFile.c_str()) != 0)
        return 2;
    const timespec lifetime{120, 0};
    const int nSignal = sigtimedwait(&hangUp, nullptr, &lifetime);
    unlink(strPidFile.c_str());
    return nSignal == SIGTERM ? 0 : 3;
}
