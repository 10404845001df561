// Dialog templates are laid out in dialog units: a quarter of the average
// character width and an eighth of the character height of the dialog font,
// 6 by 13 pixels for the 8-point font the layouts were drawn for.
#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>

namespace nivlor {

constexpr int DialogUnitsX(int nUnits) {
    return (nUnits * 6 + 2) / 4;
}
constexpr int DialogUnitsY(int nUnits) {
    return (nUnits * 13 + 4) / 8;
}
constexpr QRect DialogRect(int nX, int nY, int nWidth, int nHeight) {
    return QRect(DialogUnitsX(nX), DialogUnitsY(nY), DialogUnitsX(nWidth), DialogUnitsY(nHeight));
}

// Gives the dialog the font size its layout was drawn for, so that the
// texts fit their controls.
inline void SetDialogFont(QWidget* pDialog) {
    QFont font = pDialog->font();
    font.setPixelSize(11);
    pDialog->setFont(font);
}

} // namespace nivlor
