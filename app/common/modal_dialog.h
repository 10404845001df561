// How the program's modal dialogs are made: each is modal to the windows
// of its owner only, never to the whole program, so that the tray icon and
// its menu still answer while one is open; each carries the program's icon,
// and a dialog of fixed size has no minimise or maximise button.
#pragma once

#include <QDialog>
#include <QWidget>

namespace nivlor {

// The window a dialog about to open belongs to: the topmost modal dialog
// open, else the program's main window while it is shown and not
// minimised, else none.
QWidget* DialogOwner();

// Gives dialog an owner when it has none (DialogOwner), makes it modal to
// its owner's windows and gives it the program's icon. Call before exec().
void PrepareModalDialog(QDialog& dialog);

// The window flags of a dialog the user cannot resize: a title and a close
// button, nothing to minimise or maximise.
void MakeFixedSizeDialog(QDialog& dialog);

// The modal dialogs open now, the lowest first.
QList<QWidget*> OpenModalDialogs();

// Shows the window normally again if minimised, then brings it and every
// modal dialog open above it to the front, the topmost one active.
void BringForwardWithDialogs(QWidget& window);

} // namespace nivlor
