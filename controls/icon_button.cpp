/*
 * Paints a push button by hand from two icons and the palette rather than through the widget
 * style. SetIcons loads the pictures, the enter and leave handlers keep a hover flag, and
 * paintEvent combines that flag with Qt's own pressed, enabled and focus states. The handlers only
 * record the change and ask for a repaint, so the drawing stays in one place.
 */
#include "controls/icon_button.h"

#include <algorithm>
#include <QPainter>
#include <QStyleOption>

namespace nivlor {

namespace {

// The number is the file name in the resources: 12 gives ":/icons/12.svg".
QIcon IconOfNumber(int nId) {
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(nId));
}

} // namespace

CIconButton::CIconButton(QWidget* pParent) : QPushButton(pParent) {
    setAttribute(Qt::WA_Hover);
}

void CIconButton::Attach(QPushButton* pButton) {
    setParent(pButton->parentWidget());
    setObjectName(pButton->objectName());
    setGeometry(pButton->geometry());
    setText(pButton->text());
    setToolTip(pButton->toolTip());
    // All that is taken over has been read by now. The caller's pointer dangles from here on, and
    // connections made to the old button end with it.
    delete pButton;
    // Changing the parent hides a widget, so it has to be shown again.
    show();
}

// A 16 by 16 icon alone gives 22 by 22. A text 40 wide and 13 high makes that 68 by 22: 22 + 40 +
// 6 wide, and the greater of 22 and 19 high.
QSize CIconButton::sizeHint() const {
    // The icon, a pixel's offset while pressed and the border on each side.
    QSize size = m_iconSize + QSize(6, 6);
    if (!text().isEmpty()) {
        const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
        size = QSize(size.width() + textSize.width() + 6, std::max(size.height(), textSize.height() + 6));
    }
    return size;
}

void CIconButton::SetIcons(int nNormalId, int nPressedId, int nWidth, int nHeight) {
    m_normalIcon = IconOfNumber(nNormalId);
    m_pressedIcon = nPressedId ? IconOfNumber(nPressedId) : m_normalIcon;
    m_iconSize = QSize(nWidth, nHeight);
    update();
}

void CIconButton::enterEvent(QEnterEvent* pEvent) {
    m_bMouseOver = true;
    update();
    QPushButton::enterEvent(pEvent);
}

void CIconButton::leaveEvent(QEvent* pEvent) {
    m_bMouseOver = false;
    update();
    QPushButton::leaveEvent(pEvent);
}

void CIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Button));
    const bool bPressed = isDown();
    const int nOffset = bPressed ? 1 : 0;

    if (!m_bFlat || m_bMouseOver || bPressed) {
        const QColor light = colours.color(QPalette::Light);
        const QColor shadow = colours.color(QPalette::Dark);
        const QRect frame = rect().adjusted(0, 0, -1, -1);
        // Light above and left with shadow below and right looks raised; swapping the two pens
        // makes it look sunken.
        painter.setPen(bPressed ? shadow : light);
        painter.drawLine(frame.topLeft(), frame.topRight());
        painter.drawLine(frame.topLeft(), frame.bottomLeft());
        painter.setPen(bPressed ? light : shadow);
        painter.drawLine(frame.bottomLeft(), frame.bottomRight());
        painter.drawLine(frame.topRight(), frame.bottomRight());
    }

    const QIcon& icon = bPressed || m_bMouseOver ? m_pressedIcon : m_normalIcon;
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    QRect iconRect(QPoint(), m_iconSize);
    QRect textRect = rect();
    if (text().isEmpty()) {
        iconRect.moveCenter(rect().center());
    } else {
        iconRect.moveTopLeft(QPoint(4, (height() - m_iconSize.height()) / 2));
        // QRect's right edge is left + width - 1, so a 16-pixel icon at 4 ends at 19 and the text
        // area starts at 23.
        textRect.setLeft(iconRect.right() + 4);
    }
    icon.paint(&painter, iconRect.translated(nOffset, nOffset), Qt::AlignCenter, mode);
    if (!text().isEmpty()) {
        painter.setPen(colours.color(isEnabled() ? QPalette::ButtonText : QPalette::Dark));
        painter.drawText(textRect.translated(nOffset, nOffset), Qt::AlignCenter, text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace nivlor
