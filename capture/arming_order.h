// The receive blocks in the order their reads were armed: a circular list
// over the block numbers 0 to N-1, so that a run of blocks moves to the end
// in one step wherever it starts. The receive loop takes runs from the front.
#pragma once

#include <array>

namespace nivlor {

template <int N> class CArmingOrder {
public:
    // Blocks 0 to N-1, armed in that order.
    CArmingOrder() {
        for (int i = 0; i < N; ++i) {
            m_anNext[i] = (i + 1) % N;
            m_anPrevious[i] = (i + N - 1) % N;
        }
    }

    int First() const { return m_nFirst; }
    int Next(int nBlock) const { return m_anNext[nBlock]; }
    int Last() const { return m_anPrevious[m_nFirst]; }
    int Previous(int nBlock) const { return m_anPrevious[nBlock]; }

    // Moves the run from nFirst to nLast (following Next) to the end, in its order.
    void MoveToEnd(int nFirst, int nLast) {
        if (nFirst == m_nFirst) {
            // The front run: the list only turns.
            m_nFirst = m_anNext[nLast];
            return;
        }
        const int nLastOfAll = m_anPrevious[m_nFirst];
        if (nLast == nLastOfAll)
            return;
        // Out of the list...
        const int nBefore = m_anPrevious[nFirst];
        const int nAfter = m_anNext[nLast];
        m_anNext[nBefore] = nAfter;
        m_anPrevious[nAfter] = nBefore;
        // ...and in again between the last block and the first.
        m_anNext[nLastOfAll] = nFirst;
        m_anPrevious[nFirst] = nLastOfAll;
        m_anNext[nLast] = m_nFirst;
        m_anPrevious[m_nFirst] = nLast;
    }

private:
    std::array<int, N> m_anNext{};
    std::array<int, N> m_anPrevious{};
    int m_nFirst = 0;
};

} // namespace nivlor
