// The fields of an attack report as the system log and the console's JSON
// lines carry them, in one order and under one set of names.
#pragma once

#include "host/attack_record.h"
#include "platform/services/system_log.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace nivlor {

struct AttackField {
    const char* m_pszName;
    std::string m_strValue;
    // A number or true/false, written bare in JSON; otherwise a text.
    bool m_bBare = false;
};

// report_id, attack_type, attack, time, protocol, direction, source_address,
// source_port, destination_address, destination_port, remote_address,
// attacker_address (the far side, the attacker for every kind of attack),
// host_name, infected, and key for a Back Orifice report.
std::vector<AttackField> AttackFields(const AttackRecord& record);

// A flood's summary: report_id, summary (its line), attack, reports, addresses, seconds.
std::vector<AttackField> SummaryFields(const ReportSummary& summary);

// "backorifice", "netbus1", "netbus2pro", "portscan"; empty for another value.
const char* AttackTypeName(int nType);

// The system log's id of a report of the type: its AttackTypeName as the
// syslog MSGID, and a journal MESSAGE_ID of the type's own. "unknown" and an
// id of its own for another value.
LogMessageId AttackMessageId(int nType);

// The id of a flood's summary: "summary" and a MESSAGE_ID of its own.
LogMessageId SummaryMessageId();

// "192.168.0.7" for an address in network byte order.
std::string DottedDecimal(std::uint32_t dwAddress);

// ISO 8601 local time with its offset, "2026-12-18T13:05:09+01:00".
std::string IsoLocalTime(std::time_t tTime);

} // namespace nivlor
