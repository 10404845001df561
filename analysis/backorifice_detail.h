// Pieces of the Back Orifice detector that tests reach directly.
#pragma once

#include <cstdint>

namespace nivlor::detail {

// Key searches DetectBackOrifice has started since the program began.
std::uint64_t GetBoKeySearchCount();

// Forgets the remembered intrusion, as at program start.
void ResetRememberedIntrusion();

} // namespace nivlor::detail
