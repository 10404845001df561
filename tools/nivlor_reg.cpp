// The registry command line.
#include "tools/reg_command.h"

#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    // Skips the program name, so aArgs[0] is the operation word, which is where the command's
    // parser looks for it.
    std::vector<std::string> aArgs(argv + 1, argv + argc);
    nivlor::RegConsole console{std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1};
    int nStatus = nivlor::RunRegCommand(aArgs, console);
    std::cout.flush();
    return nStatus;
}
