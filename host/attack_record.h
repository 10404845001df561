// One attack report as data, for its readers beside the log window: the
// system log and the console's JSON lines; and the summary of reports held
// back in a flood.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace nivlor {

struct AttackRecord {
    std::int32_t m_nType = 0; // the AttackType value
    std::string m_strAttack;  // the report's attack text
    std::time_t m_tTime = 0;
    bool m_bInfected = false; // this computer runs the trojan's server
    bool m_bUdp = false;      // else TCP
    bool m_bToHost = true;    // else sent by this computer
    // Addresses in network byte order, ports as host integers, as the frame had them.
    std::uint32_t m_dwSourceAddress = 0;
    int m_nSourcePort = 0;
    std::uint32_t m_dwDestinationAddress = 0;
    int m_nDestinationPort = 0;
    std::uint32_t m_dwRemoteAddress = 0;
    std::string m_strRemoteHost; // from the reverse look-up: outside text
    int m_nKey = -1;             // the Back Orifice key; -1 for the other kinds
    std::string m_strReportId;   // a UUID of this report's own, the same in every copy
};

// Reports of one type of attack held back in a flood and counted instead of
// written one by one, for the same readers.
struct ReportSummary {
    std::string m_strAttack; // the reports' attack text
    std::uint64_t m_nReports = 0;
    std::uint64_t m_nAddresses = 0; // distinct remote addresses among them
    int m_nSeconds = 0;             // from the first of them to the last, at least 1
    std::string m_strLine;          // the summary line as the log window shows it
    std::string m_strReportId;      // a UUID of this summary's own, the same in every copy
};

} // namespace nivlor
