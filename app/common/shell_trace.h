// Trace lines of what the desktop program shows: the log window's new lines,
// the tray tooltip, hiding and showing. Off unless asked for, as every Qt
// logging category: QT_LOGGING_RULES="nivlor.shell.debug=true". The tests
// that drive the real program from outside read them on standard error.
#pragma once

#include <QLoggingCategory>

namespace nivlor {

Q_DECLARE_LOGGING_CATEGORY(lcShell)

} // namespace nivlor
