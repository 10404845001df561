/*
 * Turns an attack record or a flood's summary into an ordered list of named text values, and gives
 * each attack type its name and log id. AttackFields fills its list through AttackTypeName,
 * IsoLocalTime and DottedDecimal, so a change to the text one of them makes shows up in whatever
 * is built from the list. No function here keeps state between calls.
 */
#include "analysis/attack_fields.h"

#include "analysis/attack_type.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>

namespace nivlor {

std::string DottedDecimal(std::uint32_t dwAddress) {
    char szText[INET_ADDRSTRLEN] = "";
    in_addr address{};
    // s_addr also holds network byte order, so the value goes in unswapped.
    address.s_addr = dwAddress;
    inet_ntop(AF_INET, &address, szText, sizeof szText);
    return szText;
}

const char* AttackTypeName(int nType) {
    switch (static_cast<AttackType>(nType)) {
    case AttackType::AttackNetBus1:
        return "netbus1";
    case AttackType::AttackNetBus2Pro:
        return "netbus2pro";
    case AttackType::AttackBackOrifice:
        return "backorifice";
    case AttackType::AttackPortScan:
        return "portscan";
    }
    // Reached by a number outside the enum, which the cast lets through unchanged.
    return "";
}

LogMessageId AttackMessageId(int nType) {
    // Fixed for good: collectors filter and count by them.
    switch (static_cast<AttackType>(nType)) {
    case AttackType::AttackNetBus1:
        return {"netbus1", "7edf96936e0641ccbe545f465368ad4a"};
    case AttackType::AttackNetBus2Pro:
        return {"netbus2pro", "3818ff2cbc004299aee06768c6749b27"};
    case AttackType::AttackBackOrifice:
        return {"backorifice", "e31ab6ec45f749a788ae46fa7f0e23c5"};
    case AttackType::AttackPortScan:
        return {"portscan", "5ad94e5ca62448258674146186d49f0e"};
    }
    return {"unknown", "ff5fec6ef136489dbdf31a25b9ae0f85"};
}

LogMessageId SummaryMessageId() {
    return {"summary", "2ebda3c738ad4998a6b002eff65a6aa5"};
}

std::string IsoLocalTime(std::time_t tTime) {
    std::tm local{};
    // localtime_r fails when the year does not fit in tm; the time is then an empty text.
    if (!localtime_r(&tTime, &local))
        return "";
    char szTime[32];
    std::strftime(szTime, sizeof szTime, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff: seconds east of Greenwich, daylight-saving time included.
    const long nOffset = local.tm_gmtoff;
    // Real offsets are within a day; the bound keeps the text to its six characters.
    const int nMinutes = static_cast<int>(std::min((nOffset < 0 ? -nOffset : nOffset) / 60, 1439L));
    char szOffset[16];
    // The sign comes from the seconds, as the hours alone would lose it: -1800 gives 30 minutes, 0
    // hours and "-00:30", while 19800 gives 330 minutes and "+05:30".
    std::snprintf(szOffset, sizeof szOffset, "%c%02d:%02d", nOffset < 0 ? '-' : '+', nMinutes / 60,
                  nMinutes % 60);
    return std::string(szTime) + szOffset;
}

std::vector<AttackField> AttackFields(const AttackRecord& record) {
    // A further number or true/false value needs the trailing true, or JSON gets it as a text.
    std::vector<AttackField> fields = {
        {"report_id", record.m_strReportId},
        {"attack_type", AttackTypeName(record.m_nType)},
        {"attack", record.m_strAttack},
        {"time", IsoLocalTime(record.m_tTime)},
        {"protocol", record.m_bUdp ? "udp" : "tcp"},
        {"direction", record.m_bToHost ? "in" : "out"},
        {"source_address", DottedDecimal(record.m_dwSourceAddress)},
        {"source_port", std::to_string(record.m_nSourcePort), true},
        {"destination_address", DottedDecimal(record.m_dwDestinationAddress)},
        {"destination_port", std::to_string(record.m_nDestinationPort), true},
        {"remote_address", DottedDecimal(record.m_dwRemoteAddress)},
        // The source of a port scan's reported frame is this computer (the
        // frame is its RST); the attacker is the far side, whichever way the
        // frame went.
        {"attacker_address", DottedDecimal(record.m_dwRemoteAddress)},
        {"host_name", record.m_strRemoteHost},
        {"infected", record.m_bInfected ? "true" : "false", true},
    };
    // Zero counts as a key, so only a negative one, such as ShowAttack's default of -1, leaves the
    // field out.
    if (record.m_nKey >= 0)
        fields.push_back({"key", std::to_string(record.m_nKey), true});
    return fields;
}

std::vector<AttackField> SummaryFields(const ReportSummary& summary) {
    // The three counts are bare numbers; the id, line and attack are texts.
    return {
        {"report_id", summary.m_strReportId},
        {"summary", summary.m_strLine},
        {"attack", summary.m_strAttack},
        {"reports", std::to_string(summary.m_nReports), true},
        {"addresses", std::to_string(summary.m_nAddresses), true},
        {"seconds", std::to_string(summary.m_nSeconds), true},
    };
}

} // namespace nivlor
