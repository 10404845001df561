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
    return "";
}

std::string IsoLocalTime(std::time_t tTime) {
    std::tm local{};
    if (!localtime_r(&tTime, &local))
        return "";
    char szTime[32];
    std::strftime(szTime, sizeof szTime, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff: seconds east of Greenwich, daylight-saving time included.
    const long nOffset = local.tm_gmtoff;
    // Real offsets are within a day; the bound keeps the text to its six characters.
    const int nMinutes = static_cast<int>(std::min((nOffset < 0 ? -nOffset : nOffset) / 60, 1439L));
    char szOffset[16];
    std::snprintf(szOffset, sizeof szOffset, "%c%02d:%02d", nOffset < 0 ? '-' : '+', nMinutes / 60,
                  nMinutes % 60);
    return std::string(szTime) + szOffset;
}

std::vector<AttackField> AttackFields(const AttackRecord& record) {
    std::vector<AttackField> fields = {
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
    if (record.m_nKey >= 0)
        fields.push_back({"key", std::to_string(record.m_nKey), true});
    return fields;
}

std::vector<AttackField> SummaryFields(const ReportSummary& summary) {
    return {
        {"summary", summary.m_strLine},
        {"attack", summary.m_strAttack},
        {"reports", std::to_string(summary.m_nReports), true},
        {"addresses", std::to_string(summary.m_nAddresses), true},
        {"seconds", std::to_string(summary.m_nSeconds), true},
    };
}

} // namespace nivlor
