/*
 * Hands out build configuration values through functions, so callers need not name the symbols.
 */
#include "settings/product_info.h"

namespace nivlor {

const char* GetProductWebAddress() {
    return NIVLOR_WEB_ADDRESS;
}
const char* GetSupportEmailAddress() {
    return NIVLOR_SUPPORT_EMAIL;
}
const char* GetBuildVersion() {
    return NIVLOR_BUILD_VERSION;
}

} // namespace nivlor
