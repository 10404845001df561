/*
 * Paints a strip of overlapping tabs and turns left clicks into tab changes. m_layout keeps the
 * geometry and the selection: LoadTabs fills it with measured label widths, and painting and hit
 * testing read it back. LoadTabs lays the tabs out for the widget's current height, so
 * CreateFromStatic, which sets that height, has to come before it.
 */
#include "controls/folder_tab_ctrl.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace nivlor {

namespace {

constexpr int kNormalWeight = 400;
constexpr int kSelectedWeight = 600;

// The size is in pixels, so that the text follows the strip's height and not the screen's
// resolution. As a QFont::Weight, 400 is normal and 600 is demi-bold.
QFont TabFont(int nPixelHeight, int nWeight) {
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(nPixelHeight);
    font.setWeight(static_cast<QFont::Weight>(nWeight));
    return font;
}

} // namespace

CFolderTabCtrl::CFolderTabCtrl(QWidget* pParent, unsigned nStyle)
    : QWidget(pParent), m_nStyle(nStyle) {
    // Leaves 3 pixels of the strip free but never goes below 6: a strip of 17 gives 14, one of 8
    // gives 6.
    const int nFontHeight = std::max(StripHeight(this) - 3, 6);
    m_normalFont = TabFont(nFontHeight, kNormalWeight);
    m_boldFont = TabFont(nFontHeight, kSelectedWeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    // The automatic background fill uses the Window role, so this gives the bare strip the colour
    // of the unselected tabs.
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setCursor(Qt::ArrowCursor);
}

int CFolderTabCtrl::StripHeight(const QWidget* pWidget) {
    return pWidget->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, pWidget);
}

void CFolderTabCtrl::CreateFromStatic(QWidget* pPlaceholder) {
    // The parent comes first, as the geometry is relative to it, and the placeholder is deleted
    // only after its last use. Changing the parent hides a widget, hence show() at the end.
    setParent(pPlaceholder->parentWidget());
    setObjectName(pPlaceholder->objectName());
    setGeometry(pPlaceholder->x(), pPlaceholder->y(), pPlaceholder->width(), StripHeight(this));
    delete pPlaceholder;
    show();
}

void CFolderTabCtrl::LoadTabs(const std::string& strText) {
    const std::vector<std::string> astrLabels = SplitTabLabels(strText);
    // Widths are taken with the normal font only, so tabs do not shift when the selection, drawn
    // bold, changes.
    const QFontMetrics metrics(m_normalFont);
    m_layout.LayOut(astrLabels, height(), [&metrics](const std::string& strLabel) {
        return metrics.horizontalAdvance(QString::fromLatin1(strLabel.c_str()));
    });
    update();
}

// Emits no TabChanged, so code that sets the tab is not told of its own change.
void CFolderTabCtrl::SelectItem(int nTab) {
    if (m_layout.Select(nTab))
        update();
}

void CFolderTabCtrl::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() != Qt::LeftButton)
        return;
    const QPoint point = pEvent->position().toPoint();
    const int nTab = m_layout.HitTest({point.x(), point.y()});
    if (nTab < 0 || !m_layout.Select(nTab))
        return;
    // The selection is already stored when the signal goes out, so a slot that calls
    // GetSelectedItem gets nTab.
    update();
    emit TabChanged(FTN_TABCHANGED, nTab);
}

// Relies on the region's points running top left, bottom left, bottom right, top right. The area
// is filled without a pen first, and the edges are then drawn over it.
void CFolderTabCtrl::DrawTab(QPainter& painter, const FolderTabItem& item, bool bSelected) const {
    const QPalette& colours = palette();
    QPolygon trapezoid;
    for (const TabPoint& point : item.m_region)
        trapezoid << QPoint(point.m_nX, point.m_nY);
    painter.setPen(Qt::NoPen);
    painter.setBrush(bSelected ? colours.color(QPalette::Base) : colours.color(QPalette::Button));
    painter.drawPolygon(trapezoid);

    const QPoint topLeft = trapezoid[0];
    // Raised by a pixel: a bottom at y = 17 is drawn at 16, the last row of a strip 17 pixels
    // high.
    const QPoint bottomLeft = trapezoid[1] - QPoint(0, 1);
    const QPoint bottomRight = trapezoid[2] - QPoint(0, 1);
    const QPoint topRight = trapezoid[3];
    painter.setPen(Qt::black);
    painter.drawLine(topLeft, bottomLeft);
    painter.drawLine(bottomRight, topRight);
    const QColor shadow = colours.color(QPalette::Dark);
    painter.setPen(shadow);
    painter.drawLine(bottomLeft, bottomRight);
    // A second, shaded line just inside the right edge sets the unselected tabs back.
    if (!bSelected)
        painter.drawLine(bottomRight - QPoint(1, 0), topRight - QPoint(1, 0));

    painter.setFont(bSelected ? m_boldFont : m_normalFont);
    painter.setPen(colours.color(bSelected ? QPalette::Text : QPalette::ButtonText));
    // The text keeps 10 pixels from either side, clear of the slanted edges: a tab from 0 to 80
    // leaves 60 for it.
    const TabRect& rect = item.m_rect;
    const QRect textRect(rect.m_nLeft + 10, rect.m_nTop + 1, rect.m_nRight - rect.m_nLeft - 20,
                         rect.m_nBottom - rect.m_nTop - 2);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                     QString::fromLatin1(item.m_strLabel.c_str()));
}

void CFolderTabCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The tabs overlap, so the order decides which one covers its neighbour.
    const std::vector<int> anOrder = m_layout.DrawOrder(width());
    for (int nTab : anOrder)
        DrawTab(painter, m_layout.Items()[static_cast<std::size_t>(nTab)],
                nTab == m_layout.GetSelected());

    // The top line leaves out the selected tab, which so joins the page above.
    painter.setPen(Qt::black);
    // Both stay 0 without tabs, when there is no item to index, and the last line below then spans
    // the whole width.
    int nSelectedLeft = 0;
    int nSelectedRight = 0;
    if (!m_layout.Items().empty()) {
        const TabRect& selected =
            m_layout.Items()[static_cast<std::size_t>(m_layout.GetSelected())].m_rect;
        // In the plain style, a selected tab from 40 to 100 in a strip 300 wide leaves lines from
        // 0 to 40 and from 99 to 299.
        nSelectedLeft = selected.m_nLeft;
        nSelectedRight = selected.m_nRight - 1;
    }
    if (m_nStyle & kStyleFullBorder)
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    else
        painter.drawLine(0, 0, nSelectedLeft, 0);
    painter.drawLine(nSelectedRight, 0, width() - 1, 0);
}

} // namespace nivlor
