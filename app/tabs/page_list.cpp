/*
 * Carries column widths from one run to the next. KeepColumnWidths hangs a keeper on the list's
 * header; it applies the stored widths, follows later changes in memory and writes them from its
 * destructor if there were any.
 */
#include "app/tabs/page_list.h"

#include "app/shell/column_width_memory.h"

#include <QHeaderView>

namespace nivlor {

namespace {

// Lives as long as the list's header and follows its sections' widths.
class CColumnWidthKeeper : public QObject {
public:
    CColumnWidthKeeper(QHeaderView* pHeader, const char* pszKey)
        : QObject(pHeader), m_pszKey(pszKey) {
        // The last section stretches with the list, so its width is not kept: five columns keep
        // four. Without columns the count would be -1, hence the lower bound.
        const int nKept = std::max(0, pHeader->count() - 1);
        const std::vector<std::optional<int>> anStored = ReadColumnWidths(pszKey, nKept);
        for (int n = 0; n < nKept; ++n) {
            if (anStored[n])
                pHeader->resizeSection(n, *anStored[n]);
            m_anWidths.push_back(pHeader->sectionSize(n));
        }
        // Connecting after the loop keeps the restored widths from counting as changes.
        connect(pHeader, &QHeaderView::sectionResized, this,
                [this](int nSection, int, int nNewSize) {
                    if (nSection < 0 || nSection >= static_cast<int>(m_anWidths.size()) ||
                        nNewSize <= 0 || m_anWidths[nSection] == nNewSize)
                        return;
                    m_anWidths[nSection] = nNewSize;
                    m_bChanged = true;
                });
    }
    ~CColumnWidthKeeper() override {
        if (m_bChanged)
            WriteColumnWidths(m_pszKey, m_anWidths);
    }

private:
    // Only the pointer is stored, so the key text must outlive the header.
    const char* m_pszKey;
    std::vector<int> m_anWidths;
    bool m_bChanged = false;
};

} // namespace

void KeepColumnWidths(QTreeView* pList, const char* pszKey) {
    QHeaderView* pHeader = pList->header();
    pHeader->setStretchLastSection(true);
    new CColumnWidthKeeper(pHeader, pszKey);
}

} // namespace nivlor
