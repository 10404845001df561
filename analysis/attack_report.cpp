#include "analysis/attack_report.h"

namespace nivlor {

int ShowAttack(AttackType, const DecodedPacket&, IpProtocolKind, bool, IMainWindowHost&) {
    return 0;
}

} // namespace nivlor
