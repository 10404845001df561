/*
 * Formats the numbers shown in the status panes and picks the buffer light, which depends on the
 * previous light as well as on the count.
 */
#include "app/shell/status_panes.h"

#include <cstdio>

namespace nivlor {

BufferLight CBufferLight::Update(int nFree) {
    // Starting from green, the counts 30, 29, 30, 31 give green, yellow, yellow, green.
    if (nFree > 30)
        m_nLight = BufferLight::Green;
    else if (nFree >= 11 && nFree <= 29)
        m_nLight = BufferLight::Yellow;
    else if (nFree < 10)
        m_nLight = BufferLight::Red;
    return m_nLight;
}

std::string TimePaneText(int nHour, int nMinute) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "  %02i:%02i", nHour, nMinute);
    return szText;
}

std::string BuffersPaneText(int nFree) {
    char szText[32];
    std::snprintf(szText, sizeof szText, "      %02i", nFree);
    return szText;
}

std::string TakePacketPaneText(std::atomic<std::uint32_t>& nTotal) {
    if (nTotal >= kPacketCountLimit)
        nTotal = 0;
    char szText[32];
    std::snprintf(szText, sizeof szText, "       %lu", static_cast<unsigned long>(nTotal.load()));
    return szText;
}

} // namespace nivlor
