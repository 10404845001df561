// The folder-tab strip under the main window's tab sheet: trapezoid tabs
// that overlap, the selected one bold and joined to the page above it.
// CFolderTabLayout holds the geometry; this widget measures, paints and
// reports clicks.
#pragma once

#include "app/shell/folder_tab_layout.h"

#include <QFont>
#include <QWidget>
#include <string>

namespace nivlor {

// The notification code of a tab change.
inline constexpr int FTN_TABCHANGED = 1;

class CFolderTabCtrl : public QWidget {
    Q_OBJECT

public:
    // Style bit 0: a full border instead of only the top line.
    inline static constexpr unsigned kStyleFullBorder = 1;

    explicit CFolderTabCtrl(QWidget* pParent = nullptr, unsigned nStyle = 0);

    // Takes the placeholder's place, width and name, as high as a horizontal
    // scroll bar, and deletes the placeholder.
    void CreateFromStatic(QWidget* pPlaceholder);
    // One tab per line of the text.
    void LoadTabs(const std::string& strText);

    int GetSelectedItem() const { return m_layout.GetSelected(); }
    void SelectItem(int nTab);
    const CFolderTabLayout& Layout() const { return m_layout; }

    // The height of a horizontal scroll bar, which the strip takes.
    static int StripHeight(const QWidget* pWidget);

signals:
    // A click chose another tab.
    void TabChanged(int nCode, int nTab);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    void DrawTab(QPainter& painter, const FolderTabItem& item, bool bSelected) const;

    CFolderTabLayout m_layout;
    unsigned m_nStyle;
    QFont m_normalFont;
    QFont m_boldFont;
};

} // namespace nivlor
