// The console's --mail: each attack report is mailed to the abuse desk of its
// source as soon as it has been made, built as the Mail dialog builds a
// report when it opens and sent as its Send button sends it, with the
// profile's "Mail" values; each status line is printed. A headless guard so
// reports every attack, and the first unmailed line moves only when a mail
// went out.
#pragma once

#include "console/console_host.h"

#include <cstdio>

namespace nivlor {

// From now on, mails a report after each attack report that the host
// receives; status lines go to pOutput, which must outlive the host. Call
// before the monitor thread starts.
void MailEachAttackReport(CConsoleHost& host, std::FILE* pOutput);

} // namespace nivlor
