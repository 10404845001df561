// A random UUID (version 4) naming one report, so that a collector which
// receives the report twice can tell the copies from two reports.
#pragma once

#include <string>

namespace nivlor {

// "1b4e28ba-2fa1-4d2e-883f-0016d3cca427": 122 random bits from the kernel's
// generator, in lower case; empty when the kernel gives none.
std::string RandomUuid();

} // namespace nivlor
