// The program. Until the windows are built it runs the console face only.
#include "console/console_face.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// A bad command line ends with status 2 and its reason on stderr; a help request prints to stdout
// and ends with 0. Otherwise the status is what RunConsoleFace returns.
int main(int argc, char** argv) {
    nivlor::ConsoleOptions options;
    std::string strError;
    if (!nivlor::ParseConsoleOptions(argc, argv, options, strError)) {
        std::fprintf(stderr, "nivlor: %s\n", strError.c_str());
        return 2;
    }
    if (options.m_bHelp) {
        std::fputs(nivlor::ConsoleUsage().c_str(), stdout);
        return 0;
    }
    // Only the pointers are tested, so a variable set to nothing still counts. The result decides
    // the notice alone.
    bool bDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (bDisplay && !options.m_bConsole)
        std::fputs("nivlor: the windows are not built yet; running the console face\n", stderr);
    return nivlor::RunConsoleFace(options);
}
