// The one reporting routine of all detectors.
#pragma once

#include "analysis/attack_type.h"
#include "analysis/decode.h"
#include "host/main_window_host.h"

#include <cstdint>
#include <memory>
#include <string>

namespace nivlor {

struct AttackInfo {
    std::string m_strAttack;
    std::string m_strTime;
    std::uint32_t m_dwRemoteAddress = 0; // network byte order
    std::string m_strRemoteHost;
    std::int32_t m_nFirstPort = 0;
    std::int32_t m_nSecondPort = 0;
};

// The routine ShowAttack starts when the computer is infected: it looks for
// the trojan of the kind and removes it with the user's consent. Set at
// start-up, before the monitor thread runs; with none set an infection is
// only reported. Returns the routine it replaces.
using TrojanRemovalRoutine = int (*)(AttackType, IMainWindowHost&);
TrojanRemovalRoutine SetTrojanRemovalRoutine(TrojanRemovalRoutine pRoutine);

// While one lives, ShowAttack hands each report to a report thread (report_
// thread.h), which writes it, so the caller never waits for a look-up, a
// file, a question or a mail; its end writes every report queued and every
// summary of reports held back, then ends the thread. The monitor thread
// makes one for each run; with none, ShowAttack writes each report itself.
// "Advanced" "ReportsPerMinute" is read when it is made.
class CAttackReportThread {
public:
    explicit CAttackReportThread(IMainWindowHost& mainWindow);
    ~CAttackReportThread();
    CAttackReportThread(const CAttackReportThread&) = delete;
    CAttackReportThread& operator=(const CAttackReportThread&) = delete;

private:
    struct Running;
    std::unique_ptr<Running> m_pRunning;
};

// Returns once every report handed to the report thread so far is written.
void FlushAttackReports();

// bInfected: the packet shows this computer running a trojan server, if the
// trojan's components are present. nKey: the Back Orifice key the detector
// found, for the report's record. Besides the log window and nivlor.log a
// report goes to the system log ("Advanced" "Syslog") and to the main
// window's AttackReported. With a report thread running, the report is
// queued, or counted as held back in a flood. Returns 0.
int ShowAttack(AttackType nType, const DecodedPacket& packet, IpProtocolKind nProtocol,
               bool bInfected, IMainWindowHost& mainWindow, int nKey = -1);

} // namespace nivlor
