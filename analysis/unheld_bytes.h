// The bytes of a view's buffer past those it holds. The decoders do not clear
// a view, so those bytes are left over from earlier frames; under
// AddressSanitizer they are marked unreadable while the view is in use, so
// a reader that strays past the held bytes is caught at once (the fuzz target
// sends every frame through such views). Without the sanitizer the marks
// cost nothing.
#pragma once

#include <cstddef>
#include <sanitizer/asan_interface.h>

namespace nivlor {

// Marks abBuffer past its first nHeld bytes unreadable until the mark goes.
class CUnheldBytesMark {
public:
    CUnheldBytesMark() = default;
    CUnheldBytesMark(const CUnheldBytesMark&) = delete;
    CUnheldBytesMark& operator=(const CUnheldBytesMark&) = delete;
    ~CUnheldBytesMark() { Clear(); }

    template <std::size_t N> void Mark(const unsigned char (&abBuffer)[N], int nHeld) {
        Clear();
        m_pStart = abBuffer + nHeld;
        m_nSize = N - static_cast<std::size_t>(nHeld);
        ASAN_POISON_MEMORY_REGION(m_pStart, m_nSize);
    }

    void Clear() {
        if (m_pStart)
            ASAN_UNPOISON_MEMORY_REGION(m_pStart, m_nSize);
        m_pStart = nullptr;
        m_nSize = 0;
    }

private:
    const unsigned char* m_pStart = nullptr;
    std::size_t m_nSize = 0;
};

} // namespace nivlor
