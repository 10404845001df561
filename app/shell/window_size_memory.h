// The size memory of a resizable dialog: the size it was last given by the
// user, kept in the profile section named by its size-memory id in
// lower-case hexadecimal ("21e" for the main window's 542). A window that
// was never resized writes nothing.
#pragma once

#include <string>

namespace nivlor {

inline constexpr int kMainWindowSizeMemoryId = 542;

class CWindowSizeMemory {
public:
    explicit CWindowSizeMemory(int nSizeMemoryId, bool bRememberSize = true);

    const std::string& Section() const { return m_strSection; }
    // The remembered size; false when there is none (either value 0) or the
    // window does not remember its size.
    bool ReadRememberedSize(int& nWidth, int& nHeight) const;

    // A size change of the client area. True, with the change since the last
    // one, when controls are to follow it: not while minimised and not for
    // the first size seen. Any later change marks the window as sized.
    bool OnClientSize(int nWidth, int nHeight, bool bMinimised, int& nDeltaX, int& nDeltaY);
    bool IsSized() const { return m_bSized; }

    // At destruction: writes the window's size when it was resized since it
    // was made, then forgets the sizes. True when it wrote.
    bool Save(int nWidth, int nHeight);

private:
    std::string m_strSection;
    bool m_bRememberSize;
    bool m_bSized = false;
    int m_nLastClientWidth = 0;
    int m_nLastClientHeight = 0;
};

} // namespace nivlor
