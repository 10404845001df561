// A fixed-size array on anonymous pages of its own. The kernel backs a page
// only when it is first written and an untouched page reads as zeros, so a
// table sized for its worst case costs resident memory only for the part in
// use, provided that all-zero bytes are what an empty element holds.
#pragma once

#include <cstddef>
#include <type_traits>

namespace nivlor {

// nBytes of zero pages, never backed by a huge page (one would take 2 MiB at
// the first write); throws std::bad_alloc, as operator new does, when the
// address space is exhausted.
void* MapZeroPages(std::size_t nBytes);
void UnmapZeroPages(void* pPages, std::size_t nBytes);

template <typename T> class CZeroPageArray {
    // No constructor or destructor runs on an element: they are zero bytes
    // until written, as from calloc.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

public:
    explicit CZeroPageArray(std::size_t nCount)
        : m_pItems(static_cast<T*>(MapZeroPages(nCount * sizeof(T)))), m_nCount(nCount) {}
    ~CZeroPageArray() { UnmapZeroPages(m_pItems, m_nCount * sizeof(T)); }
    CZeroPageArray(const CZeroPageArray&) = delete;
    CZeroPageArray& operator=(const CZeroPageArray&) = delete;

    std::size_t GetCount() const { return m_nCount; }
    T& operator[](std::size_t nIndex) { return m_pItems[nIndex]; }
    const T& operator[](std::size_t nIndex) const { return m_pItems[nIndex]; }

private:
    T* const m_pItems;
    const std::size_t m_nCount;
};

} // namespace nivlor
