/*
 * Finds the compiled-in pictures by building resource paths from numbers and names.
 * InitResourcePictures must run before the other functions, since it registers the resources they
 * read.
 */
#include "app/common/resource_pictures.h"

#include <QFile>

// Outside any namespace, as the resource system asks.
static void InitNivlorResources() {
    Q_INIT_RESOURCE(nivlor);
}

namespace nivlor {

namespace {

QString IconPath(int nId) {
    return QStringLiteral(":/icons/%1.svg").arg(nId);
}

} // namespace

void InitResourcePictures() {
    InitNivlorResources();
}

bool HasIcon(int nId) {
    return QFile::exists(IconPath(nId));
}

QIcon LoadIcon(int nId) {
    return HasIcon(nId) ? QIcon(IconPath(nId)) : QIcon();
}

QPixmap ToolbarPicture(int nIndex) {
    // Loaded once, at the first call, so the resources must be registered by then. Picture 2 is
    // the 16 x 16 square that starts at x = 32.
    static const QPixmap strip(QStringLiteral(":/bitmaps/toolbar.svg"));
    return strip.copy(nIndex * kToolbarPictureSize, 0, kToolbarPictureSize, kToolbarPictureSize);
}

QPixmap LoadBitmap(const QString& strName) {
    return QPixmap(QStringLiteral(":/bitmaps/%1.svg").arg(strName));
}

} // namespace nivlor
