// The kinds of attack the detectors report. Kept free of every other header
// of ours so that the trojan removal can name them without the analysis.
#pragma once

#include <cstdint>

namespace nivlor {

enum class AttackType : std::int32_t {
    AttackNetBus1 = 0,
    AttackNetBus2Pro = 1,
    AttackBackOrifice = 2,
    AttackPortScan = 3,
};

} // namespace nivlor
