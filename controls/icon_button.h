// A flat button that shows an icon: the pressed icon while pressed or under
// the mouse, offset by a pixel while pressed, greyed when disabled, a raised
// border under the mouse and a sunken one while pressed.
#pragma once

#include <QIcon>
#include <QPushButton>

namespace nivlor {

class CIconButton : public QPushButton {
    Q_OBJECT

public:
    explicit CIconButton(QWidget* pParent = nullptr);

    // Takes the place of a dialog button, with its text and name.
    void Attach(QPushButton* pButton);
    // nPressedId 0: the normal icon also when pressed.
    void SetIcons(int nNormalId, int nPressedId, int nWidth, int nHeight);
    // What the button draws: its icon with its border, beside its text if it has one.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void enterEvent(QEnterEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;

private:
    QIcon m_normalIcon;
    QIcon m_pressedIcon;
    QSize m_iconSize;
    bool m_bFlat = true;
    bool m_bMouseOver = false;
};

} // namespace nivlor
