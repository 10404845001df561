#include "platform/services/random_uuid.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <sys/random.h>

namespace nivlor {

namespace {

// The kernel's random bytes, taken a block at a time: a flood of reports then
// makes one getrandom call for sixteen ids, not one each.
class CRandomBytes {
public:
    bool Take(std::uint8_t* pBytes, std::size_t cbWanted) {
        if (m_nNext + cbWanted > m_nHave && !Refill())
            return false;
        for (std::size_t n = 0; n < cbWanted; ++n)
            pBytes[n] = m_abBlock[m_nNext + n];
        // Bytes given out are not kept.
        for (std::size_t n = 0; n < cbWanted; ++n)
            m_abBlock[m_nNext + n] = 0;
        m_nNext += cbWanted;
        return true;
    }

private:
    bool Refill() {
        m_nNext = 0;
        m_nHave = 0;
        // getrandom of up to 256 bytes returns them all once the pool is
        // ready; it is interrupted only by a signal, which is bounded here.
        for (int nTry = 0; m_nHave < m_abBlock.size() && nTry < 8; ++nTry) {
            const ssize_t nRead =
                getrandom(m_abBlock.data() + m_nHave, m_abBlock.size() - m_nHave, 0);
            if (nRead > 0)
                m_nHave += static_cast<std::size_t>(nRead);
            else if (errno != EINTR)
                break;
        }
        return m_nHave == m_abBlock.size();
    }

    std::array<std::uint8_t, 256> m_abBlock{};
    std::size_t m_nNext = 0;
    std::size_t m_nHave = 0;
};

} // namespace

std::string RandomUuid() {
    // One block per thread, so no lock is needed.
    thread_local CRandomBytes randomBytes;
    std::uint8_t abBytes[16];
    if (!randomBytes.Take(abBytes, sizeof abBytes))
        return "";
    abBytes[6] = static_cast<std::uint8_t>((abBytes[6] & 0x0F) | 0x40); // version 4
    abBytes[8] = static_cast<std::uint8_t>((abBytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string strText;
    strText.reserve(36);
    for (std::size_t n = 0; n < sizeof abBytes; ++n) {
        if (n == 4 || n == 6 || n == 8 || n == 10)
            strText += '-';
        strText += kHexDigits[abBytes[n] >> 4];
        strText += kHexDigits[abBytes[n] & 0x0F];
    }
    return strText;
}

} // namespace nivlor
