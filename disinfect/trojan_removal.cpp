#include "disinfect/trojan_removal.h"

namespace nivlor {

// Signature matching and removal are not built yet: nothing is looked for.
int RemoveTrojan(AttackType, IMainWindowHost&) {
    return 0;
}

} // namespace nivlor
