// Controls anchored to the right and bottom edges of a resizable dialog:
// when the client area changes size, each anchored control moves or widens
// by the change, as its flags say.
#pragma once

#include <cstdint>
#include <vector>

namespace nivlor {

enum AnchorFlag : unsigned {
    kAnchorMoveRight = 1, // moves right with the right edge
    kAnchorMoveDown = 2,  // moves down with the bottom edge
    kAnchorWiden = 4,     // its right side follows the right edge; wins over kAnchorMoveRight
    kAnchorGrow = 8,      // its bottom follows the bottom edge; wins over kAnchorMoveDown
};

struct ControlRect {
    int m_nX = 0;
    int m_nY = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool operator==(const ControlRect&) const = default;
};

class CControlAnchors {
public:
    // An entry with no flags is not stored.
    void Add(int nControlId, unsigned nFlags);
    // One entry per anchored control: low 16 bits the id, high 16 bits the flags.
    const std::vector<std::uint32_t>& Entries() const { return m_adwEntries; }

    static int ControlId(std::uint32_t dwEntry) { return static_cast<int>(dwEntry & 0xFFFF); }
    static unsigned Flags(std::uint32_t dwEntry) { return dwEntry >> 16; }

    // Where a control with nFlags goes when the client area grows by nDeltaX, nDeltaY.
    static ControlRect Follow(const ControlRect& rect, unsigned nFlags, int nDeltaX, int nDeltaY);

private:
    std::vector<std::uint32_t> m_adwEntries;
};

} // namespace nivlor
