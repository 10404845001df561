/*
 * Defines the shell's log category; by default it passes warnings and above.
 */
#include "app/common/shell_trace.h"

namespace nivlor {

Q_LOGGING_CATEGORY(lcShell, "nivlor.shell", QtWarningMsg)

} // namespace nivlor
