// The program: with a display the desktop program, with --console or
// without a display the console face.
#include "app/program/desktop_program.h"
#include "console/console_face.h"
#include "platform/proc/start_privileges.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A display to open windows on; QT_QPA_PLATFORM names one explicitly (an
// off-screen one for tests, for example).
bool HasDisplay() {
    for (const char* pszName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* pszValue = std::getenv(pszName);
        if (pszValue && *pszValue)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything reads the environment; the sound library the console
    // face plays its alarms with loads plugins too.
    const nivlor::StartPrivileges privileges = nivlor::GiveUpStartPrivileges();
    if (!privileges.m_strError.empty())
        return 1;
    nivlor::ConsoleOptions options;
    std::string strError;
    if (!nivlor::ParseConsoleOptions(argc, argv, options, strError)) {
        std::fprintf(stderr, "nivlor: %s\n", strError.c_str());
        if (options.m_bUnknownArgument)
            std::fputs(nivlor::ConsoleUsage().c_str(), stderr);
        return 2;
    }
    if (options.m_bHelp) {
        std::fputs(nivlor::ConsoleUsage().c_str(), stdout);
        return 0;
    }
    if (options.m_bVersion) {
        std::fputs(nivlor::VersionText().c_str(), stdout);
        return 0;
    }
    if (options.m_bConsole || !HasDisplay())
        return nivlor::RunConsoleFace(options);
    if (!options.m_strInterface.empty() || !options.m_strPcapFile.empty()) {
        std::fputs("nivlor: --interface and --pcap are for the console face; add --console\n",
                   stderr);
        return 2;
    }
    return nivlor::RunDesktopProgram(argv, privileges.m_bRaised);
}
