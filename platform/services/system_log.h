// The system log: the journal when one runs, else the syslog socket. Each
// entry is a message and named fields; text from outside is escaped so that
// it can neither end the line nor pose as another field.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nivlor {

// syslog(3) priorities.
inline constexpr int kLogPriorityAlert = 1;
inline constexpr int kLogPriorityWarning = 4;
// The facility of security messages, authpriv.
inline constexpr int kLogFacilityAuthPriv = 10;

// Field names are lower case letters, digits and "_"; the journal gets them
// upper-cased with the prefix "NIVLOR_".
using LogFields = std::vector<std::pair<std::string, std::string>>;

// Sends one entry, at facility authpriv. $NIVLOR_SYSLOG_SOCKET names a syslog
// socket to use instead of the journal and /dev/log. False when no log took
// the entry.
bool SendToSystemLog(int nPriority, const std::string& strMessage, const LogFields& fields);

// The syslog form of an entry at time tNow: "<PRI>Mmm dd hh:mm:ss nivlor[PID]:
// MESSAGE name="value" ...", with "\", '"' and control characters of the
// message and the values escaped as \\, \" and \xHH.
std::string FormatSyslogLine(int nPriority, const std::string& strMessage, const LogFields& fields,
                             long nProcessId, long tNow);

// The escaping above.
std::string EscapeLogText(const std::string& strText);

} // namespace nivlor
