/*
 * Packs a control id and its anchor flags into one 32-bit entry, and works out an anchored
 * control's new rectangle when the dialog changes size.
 */
#include "app/shell/control_anchors.h"

namespace nivlor {

void CControlAnchors::Add(int nControlId, unsigned nFlags) {
    if (nFlags == 0)
        return;
    // The id keeps its low 16 bits alone, so -1 comes back from ControlId() as 65535.
    m_adwEntries.push_back((static_cast<std::uint32_t>(nFlags) << 16) |
                           (static_cast<std::uint32_t>(nControlId) & 0xFFFF));
}

ControlRect CControlAnchors::Follow(const ControlRect& rect, unsigned nFlags, int nDeltaX,
                                    int nDeltaY) {
    ControlRect moved = rect;
    if (nFlags & kAnchorWiden)
        moved.m_nWidth += nDeltaX;
    else if (nFlags & kAnchorMoveRight)
        moved.m_nX += nDeltaX;
    if (nFlags & kAnchorGrow)
        moved.m_nHeight += nDeltaY;
    else if (nFlags & kAnchorMoveDown)
        moved.m_nY += nDeltaY;
    return moved;
}

} // namespace nivlor
