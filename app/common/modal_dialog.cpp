#include "app/common/modal_dialog.h"

#include "app/common/resource_pictures.h"

#include <QApplication>
#include <QMainWindow>

namespace nivlor {

QWidget* DialogOwner() {
    if (QWidget* pModal = QApplication::activeModalWidget())
        return pModal;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(pWidget) && pWidget->isVisible() && !pWidget->isMinimized())
            return pWidget;
    return nullptr;
}

void PrepareModalDialog(QDialog& dialog) {
    if (!dialog.parentWidget())
        if (QWidget* pOwner = DialogOwner())
            dialog.setParent(pOwner, dialog.windowFlags());
    // Modal to the whole program, a dialog would also block the tray icon's
    // window, and a click on the icon would go nowhere.
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowIcon(LoadIcon(IDR_MAINFRAME));
}

void MakeFixedSizeDialog(QDialog& dialog) {
    Qt::WindowFlags flags = dialog.windowFlags() & ~(Qt::WindowMinMaxButtonsHint |
                                                     Qt::WindowContextHelpButtonHint);
    // A dialog that chose its own buttons keeps them; any other gets a close button.
    if (!(flags & Qt::CustomizeWindowHint))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    dialog.setWindowFlags(flags | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint);
}

QList<QWidget*> OpenModalDialogs() {
    QList<QWidget*> aDialogs;
    for (QWidget* pWidget : QApplication::topLevelWidgets())
        if (pWidget->isVisible() && pWidget->windowModality() != Qt::NonModal &&
            pWidget->isWindow())
            aDialogs.append(pWidget);
    // The active one last, so that it ends on top.
    if (QWidget* pActive = QApplication::activeModalWidget()) {
        aDialogs.removeAll(pActive);
        aDialogs.append(pActive);
    }
    return aDialogs;
}

void BringForwardWithDialogs(QWidget& window) {
    if (window.isMinimized() || !window.isVisible())
        window.showNormal();
    window.raise();
    window.activateWindow();
    for (QWidget* pDialog : OpenModalDialogs()) {
        if (pDialog->isMinimized())
            pDialog->showNormal();
        pDialog->raise();
        pDialog->activateWindow();
    }
}

} // namespace nivlor
