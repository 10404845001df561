// The program's pictures, drawn for it and compiled in from resources/: the
// icons by their resource numbers, the toolbar strip and the status-bar
// pictures.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace nivlor {

inline constexpr int IDR_MAINFRAME = 102; // the program icon, menu and toolbar strip
inline constexpr int kToolbarPictureCount = 11;
inline constexpr int kToolbarPictureSize = 16;

// Makes the compiled-in resources reachable; call once before any picture.
void InitResourcePictures();

bool HasIcon(int nId);
// A null icon for a number without a picture.
QIcon LoadIcon(int nId);
// Picture nIndex of the toolbar strip.
QPixmap ToolbarPicture(int nIndex);
// A picture of resources/bitmaps by name ("light_green", "packets", "logo").
QPixmap LoadBitmap(const QString& strName);

} // namespace nivlor
