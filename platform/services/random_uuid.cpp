#include "platform/services/random_uuid.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sys/random.h>

namespace nivlor {

std::string RandomUuid() {
    std::uint8_t abBytes[16];
    std::size_t nHave = 0;
    // getrandom of 16 bytes returns them all once the pool is ready; it is
    // interrupted only by a signal, which is bounded here.
    for (int nTry = 0; nHave < sizeof abBytes && nTry < 8; ++nTry) {
        const ssize_t nRead = getrandom(abBytes + nHave, sizeof abBytes - nHave, 0);
        if (nRead > 0)
            nHave += static_cast<std::size_t>(nRead);
        else if (errno != EINTR)
            break;
    }
    if (nHave < sizeof abBytes)
        return "";
    abBytes[6] = static_cast<std::uint8_t>((abBytes[6] & 0x0F) | 0x40); // version 4
    abBytes[8] = static_cast<std::uint8_t>((abBytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    char szText[40];
    std::snprintf(szText, sizeof szText,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  abBytes[0], abBytes[1], abBytes[2], abBytes[3], abBytes[4], abBytes[5],
                  abBytes[6], abBytes[7], abBytes[8], abBytes[9], abBytes[10], abBytes[11],
                  abBytes[12], abBytes[13], abBytes[14], abBytes[15]);
    return szText;
}

} // namespace nivlor
