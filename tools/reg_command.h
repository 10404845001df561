// The registry command line: query, add, delete, import and export with the
// syntax, output and exit status of the Windows reg.exe.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace nivlor {

struct RegConsole {
    std::istream& m_in;
    std::ostream& m_out;
    std::ostream& m_err;
    // Off when answers come from a pipe: the answer is not echoed, so a line
    // break ends the question instead.
    bool m_bInputIsTerminal = false;
};

// Runs one command (the arguments after the program name) and returns the
// exit status: 0 on success, 1 on any error or a refused question.
int RunRegCommand(const std::vector<std::string>& aArgs, RegConsole& console);

} // namespace nivlor
