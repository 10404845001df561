// A first-in first-out queue on a ring whose size is a power of two. It grows
// by doubling, so once it has held as many entries as its user keeps in it,
// adding one allocates nothing; positions wrap with a mask, not a division.
#pragma once

#include <cstddef>
#include <vector>

namespace nivlor {

template <typename T> class CRingQueue {
public:
    bool IsEmpty() const { return m_nCount == 0; }
    std::size_t GetCount() const { return m_nCount; }

    // nIndex counts from the oldest entry, which is 0.
    T& operator[](std::size_t nIndex) {
        return m_items[(m_nFirst + nIndex) & (m_items.size() - 1)];
    }
    T& Front() { return m_items[m_nFirst]; }

    void PushBack(const T& item) {
        if (m_nCount == m_items.size())
            Grow();
        (*this)[m_nCount] = item;
        ++m_nCount;
    }
    void PopFront() {
        m_nFirst = (m_nFirst + 1) & (m_items.size() - 1);
        --m_nCount;
    }
    // Keeps the order of the others; linear, for the rare entry not at the front.
    void Erase(std::size_t nIndex) {
        for (std::size_t i = nIndex; i + 1 < m_nCount; ++i)
            (*this)[i] = (*this)[i + 1];
        --m_nCount;
    }
    void Clear() {
        m_nFirst = 0;
        m_nCount = 0;
    }

private:
    void Grow() {
        std::vector<T> grown(m_items.size() * 2);
        for (std::size_t i = 0; i < m_nCount; ++i)
            grown[i] = (*this)[i];
        m_items.swap(grown);
        m_nFirst = 0;
    }

    std::vector<T> m_items = std::vector<T>(64);
    std::size_t m_nFirst = 0;
    std::size_t m_nCount = 0;
};

} // namespace nivlor
