// The signature file command line.
#include "tools/sig_command.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> aArgs(argv + 1, argv + argc);
    const int nStatus = nivlor::RunSigCommand(aArgs, std::cout, std::cerr);
    // Flushes before returning, so that buffered output is handed on ahead of the exit status.
    std::cout.flush();
    return nStatus;
}
