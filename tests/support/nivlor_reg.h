// nivlor-reg, the built program, run as a process of its own on the test's
// registry ($NIVLOR_REGISTRY, which TempRegistry sets).
#pragma once

#include "support/child_process.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nivlor::test {

// Runs nivlor-reg with the arguments (without the program's name) to its end.
inline void RunNivlorReg(std::vector<std::string> astrArgs) {
    astrArgs.insert(astrArgs.begin(), "nivlor-reg");
    CChildProcess child;
    ASSERT_TRUE(child.Start(std::string(NIVLOR_BINARY_DIR) + "/tools/nivlor-reg", astrArgs));
    ASSERT_TRUE(child.EndedWithStatus(0)) << astrArgs[1] << " " << astrArgs[2];
}

} // namespace nivlor::test
