/*
 * Turns a window's size changes into control movements and a saved size. OnClientSize compares
 * each size with the last one, and from the second size on marks the window as sized. Save writes
 * only with that mark set, then clears it and the last size, so the next size counts as a first
 * one again.
 */
#include "app/shell/window_size_memory.h"

#include "settings/profile.h"
#include "settings/settings.h"

#include <cstdio>

namespace nivlor {

CWindowSizeMemory::CWindowSizeMemory(int nSizeMemoryId, bool bRememberSize)
    : m_bRememberSize(bRememberSize) {
    char szSection[16];
    // A 32-bit id needs at most eight digits and the terminator, so 16 bytes do not cut it short.
    std::snprintf(szSection, sizeof szSection, "%x", static_cast<unsigned>(nSizeMemoryId));
    m_strSection = szSection;
}

bool CWindowSizeMemory::ReadRememberedSize(int& nWidth, int& nHeight) const {
    if (!m_bRememberSize)
        return false;
    nWidth = GetProfileInt(m_strSection.c_str(), kKeyCX, kDefaultCX);
    nHeight = GetProfileInt(m_strSection.c_str(), kKeyCY, kDefaultCY);
    return nWidth != 0 && nHeight != 0;
}

bool CWindowSizeMemory::OnClientSize(int nWidth, int nHeight, bool bMinimised, int& nDeltaX,
                                     int& nDeltaY) {
    if (bMinimised)
        return false;
    // Both zero means no size seen yet. A first size of 400 x 300 sets the deltas to 400 and 300
    // but returns false; 420 x 300 next gives 20, 0 and true.
    const bool bKnown = m_nLastClientWidth != 0 || m_nLastClientHeight != 0;
    nDeltaX = nWidth - m_nLastClientWidth;
    nDeltaY = nHeight - m_nLastClientHeight;
    m_nLastClientWidth = nWidth;
    m_nLastClientHeight = nHeight;
    if (!bKnown)
        return false;
    m_bSized = true;
    return true;
}

bool CWindowSizeMemory::Save(int nWidth, int nHeight) {
    const bool bWrite =
        m_bRememberSize && m_bSized && (m_nLastClientWidth != 0 || m_nLastClientHeight != 0);
    if (bWrite) {
        WriteProfileInt(m_strSection.c_str(), kKeyCX, nWidth);
        WriteProfileInt(m_strSection.c_str(), kKeyCY, nHeight);
    }
    m_bSized = false;
    m_nLastClientWidth = 0;
    m_nLastClientHeight = 0;
    return bWrite;
}

} // namespace nivlor
