// The keys that switch the tabs of a window, wherever the focus is in it:
// Ctrl+Tab and Ctrl+PgDn to the next, Ctrl+Shift+Tab and Ctrl+PgUp to the
// one before, as elsewhere on the desktop.
#pragma once

#include <QWidget>

#include <functional>

namespace nivlor {

// fnStep gets +1 or -1; the window decides what a step from either end is.
void AddTabSwitchKeys(QWidget& window, std::function<void(int nStep)> fnStep);

} // namespace nivlor
