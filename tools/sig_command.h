// The signature file command line: list a signature file, create an empty
// one, add a record whose patterns are read from a sample file, remove a
// record.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace nivlor {

// Runs one command (the arguments after the program name) and returns the
// exit status: 0 on success and for --help (the usage on out), 1 on any
// error, which one line on err says (a wrong call: the usage).
int RunSigCommand(const std::vector<std::string>& aArgs, std::ostream& out, std::ostream& err);

} // namespace nivlor
