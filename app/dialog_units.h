// Dialog templates are laid out in dialog units: a quarter of the average
// character width and an eighth of the character height of the dialog font,
// 6 by 13 pixels for the 8-point font the layouts were drawn for.
#pragma once

#include <QRect>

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

} // namespace nivlor
