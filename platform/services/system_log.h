// The system log: the journal when one runs, else the syslog socket. Each
// entry is a message, an id of its kind and named fields; text from outside
// is escaped so that it can neither end the line nor pose as another field.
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

// The RFC 5424 structured data element that holds an entry's fields. 32473
// is the enterprise number set aside for examples (RFC 5612); the name is
// ours.
inline constexpr const char* kLogStructuredDataId = "nivlor@32473";

// Field names are lower case letters, digits and "_"; the journal gets them
// upper-cased with the prefix "NIVLOR_".
using LogFields = std::vector<std::pair<std::string, std::string>>;

// The kind of an entry, the same in every entry of the kind, for a collector
// to filter and count by: the syslog MSGID (printable ASCII, at most 32) and
// the journal's MESSAGE_ID (32 lower-case hexadecimal digits).
struct LogMessageId {
    const char* m_pszSyslog;
    const char* m_pszJournal;
};

// Sends one entry, at facility authpriv. $NIVLOR_SYSLOG_SOCKET names a syslog
// socket to use instead of the journal and /dev/log. False when no log took
// the entry.
bool SendToSystemLog(int nPriority, const LogMessageId& id, const std::string& strMessage,
                     const LogFields& fields);

// The RFC 5424 form of an entry from strHostName at time tNow:
// "<PRI>1 2026-12-18T13:05:09+01:00 HOST nivlor PID MSGID
// [nivlor@32473 name="value" ...] MESSAGE". The message is escaped as
// EscapeLogText does, the values as EscapeLogValue does; a host name that
// RFC 5424 does not take is written "-".
std::string FormatSyslogLine(int nPriority, const LogMessageId& id, const std::string& strMessage,
                             const LogFields& fields, const std::string& strHostName,
                             long nProcessId, long tNow);

// "\", '"' and control characters escaped as \\, \" and \xHH.
std::string EscapeLogText(const std::string& strText);

// A field's value, in the journal as in the structured data: as
// EscapeLogText, and "]" as \], which RFC 5424 asks of a parameter value.
std::string EscapeLogValue(const std::string& strText);

} // namespace nivlor
