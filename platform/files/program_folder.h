// Where the running program's file lies, for the programs installed beside it.
#pragma once

#include <string>

namespace nivlor {

// The folder of /proc/self/exe, without a final slash; empty when /proc does
// not say.
std::string RunningProgramFolder();

} // namespace nivlor
