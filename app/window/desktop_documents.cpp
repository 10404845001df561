#include "app/window/desktop_documents.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace nivlor {

namespace {

void OpenInWorkFolder(const char* pszFileName) {
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QDir::current().absoluteFilePath(QString::fromLatin1(pszFileName))));
}

} // namespace

void OpenHelpTopics() {
    OpenInWorkFolder(kHelpFileName);
}

void ViewLogFile() {
    OpenInWorkFolder(kLogFileName);
}

} // namespace nivlor
