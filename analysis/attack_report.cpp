/*
 * Carries a detector's finding to everything that shows or stores it. ShowAttack drops the finding
 * or packs it into a QueuedAttack; WriteAttack then turns that into an AttackInfo for the log
 * window and nivlor.log, and an AttackRecord for the system log and the main window.
 * g_pReportThread decides where the writing happens: while a CAttackReportThread lives, the report
 * is queued and CAttackWriter writes it on the report thread; otherwise ShowAttack writes it
 * before returning.
 */
#include "analysis/attack_report.h"

#include "analysis/attack_fields.h"
#include "analysis/attack_log_file.h"
#include "analysis/attack_report_detail.h"
#include "analysis/report_thread.h"
#include "platform/text/local_time.h"
#include "platform/net/reverse_lookup.h"
#include "platform/services/random_uuid.h"
#include "platform/services/sound_player.h"
#include "platform/win32/system_dirs.h"
#include "platform/services/system_log.h"
#include "settings/profile.h"
#include "settings/profile_cache.h"
#include "settings/settings.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace nivlor {

namespace {

constexpr std::size_t kMaxAttackText = 399;
constexpr std::size_t kMaxTimeText = 255;
constexpr std::size_t kMaxHostText = 255;

// Atomic because the thread that sets it need not be the one that runs WriteAttack; null means no
// removal.
std::atomic<TrojanRemovalRoutine> g_pRemoveTrojan{nullptr};

std::string Truncated(std::string strText, std::size_t nMax) {
    if (strText.size() > nMax)
        strText.resize(nMax);
    return strText;
}

const char* AttackText(AttackType nType, FrameDirection nDirection) {
    switch (nType) {
    case AttackType::AttackNetBus1:
        return "Attention! NetBus 1.x intrusion";
    case AttackType::AttackNetBus2Pro:
        return "Attention! NetBus 2.0 Pro intrusion";
    case AttackType::AttackBackOrifice:
        // Only a frame sent from here shows a server answering; an incoming one is no more than a
        // probe.
        return nDirection == FrameDirection::FromHost ? "Attention! Back Orifice intrusion"
                                                      : "Back Orifice scanning";
    case AttackType::AttackPortScan:
        return "Possible TCP port scanning";
    }
    return "";
}

// Whether the files of the trojan that the attack type points at are on this computer.
bool TrojanComponentsPresent(AttackType nType, FrameDirection nDirection) {
    switch (nType) {
    case AttackType::AttackNetBus1:
        return !FindFileInFolder(GetWindowsDirectory(), "\\KEYHOOK.DLL").empty();
    case AttackType::AttackNetBus2Pro:
        // No file is looked for, so ShowAttack never drops an infection of this type, and a report
        // without infection plays no warning sound.
        return true;
    case AttackType::AttackBackOrifice:
        // An incoming frame counts as without components whatever the disk holds, so WriteAttack
        // may play the warning sound for it.
        return nDirection == FrameDirection::FromHost &&
               !FindFileInFolder(GetSystemDirectory(), "\\WINDLL.DLL").empty();
    case AttackType::AttackPortScan:
        return false;
    }
    return false;
}

// A name server that does not answer must not hold the reports for the
// resolver's own time-outs: the look-up starts when the report is made, is
// bounded from then on, and its result kept.
CReverseLookup::Ticket BeginRemoteHostName(std::uint32_t dwAddress) {
    CProfileCacheHold profileHold;
    ReverseLookupLimits limits;
    limits.m_wait = std::chrono::milliseconds(GetCachedProfileIntInRange(
        kSectionAdvanced, kKeyLookupTimeout, kDefaultLookupTimeout, 0, kMaxLookupTimeout));
    limits.m_keep = std::chrono::seconds(GetCachedProfileIntInRange(
        kSectionAdvanced, kKeyLookupCacheTime, kDefaultLookupCacheTime, 0, kMaxLookupCacheTime));
    return GetReverseLookup().Begin(dwAddress, limits);
}

// What a report keeps of its frame: the direction, addresses and ports.
struct ReportedHeader {
    FrameDirection m_nDirection;
    std::uint32_t m_dwSourceAddress;
    std::uint32_t m_dwDestinationAddress;
    std::int32_t m_nSourcePort;
    std::int32_t m_nDestinationPort;
};

AttackInfo BuildAttackInfo(AttackType nType, const ReportedHeader& packet, std::time_t tTime,
                           const CReverseLookup::Ticket& lookup) {
    AttackInfo info;
    info.m_strTime = Truncated(detail::FormatAttackTime(tTime), kMaxTimeText);
    info.m_strAttack = Truncated(AttackText(nType, packet.m_nDirection), kMaxAttackText);
    // The far side: the destination of a frame sent from here, the source of any other. ShowAttack
    // picks the look-up's address by the same rule; if the two differed, the host name would
    // belong to another address.
    info.m_dwRemoteAddress = packet.m_nDirection == FrameDirection::FromHost
                                 ? packet.m_dwDestinationAddress
                                 : packet.m_dwSourceAddress;
    info.m_strRemoteHost = Truncated(GetReverseLookup().Await(lookup), kMaxHostText);
    // The reported frame of a port scan is this computer's RST, so its ports are swapped to put
    // the scanner's first: an RST from port 23 to port 40000 is shown as "40000->23".
    if (nType == AttackType::AttackPortScan) {
        info.m_nFirstPort = packet.m_nDestinationPort;
        info.m_nSecondPort = packet.m_nSourcePort;
    } else {
        info.m_nFirstPort = packet.m_nSourcePort;
        info.m_nSecondPort = packet.m_nDestinationPort;
    }
    return info;
}

void AppendReportLines(const AttackInfo& info, ILogWindow& logWindow) {
    const std::string strSource = DottedDecimal(info.m_dwRemoteAddress);
    logWindow.AppendLines({std::string(73, '-'), "Type of attack: " + info.m_strAttack,
                           "Time: " + info.m_strTime,
                           "Source IP: " + strSource + " (" + info.m_strRemoteHost + ")",
                           "Ports: " + std::to_string(info.m_nFirstPort) + "->" +
                               std::to_string(info.m_nSecondPort)});
    logWindow.SetTopLine(logWindow.GetLineCount() - 1);
}

AttackRecord BuildAttackRecord(AttackType nType, const ReportedHeader& packet,
                               IpProtocolKind nProtocol, bool bInfected, const AttackInfo& info,
                               std::time_t tTime, int nKey) {
    AttackRecord record;
    record.m_nType = static_cast<std::int32_t>(nType);
    record.m_strAttack = info.m_strAttack;
    record.m_tTime = tTime;
    record.m_bInfected = bInfected;
    record.m_bUdp = nProtocol == IpProtocolKind::Udp;
    record.m_bToHost = packet.m_nDirection != FrameDirection::FromHost;
    record.m_dwSourceAddress = packet.m_dwSourceAddress;
    record.m_nSourcePort = packet.m_nSourcePort;
    record.m_dwDestinationAddress = packet.m_dwDestinationAddress;
    record.m_nDestinationPort = packet.m_nDestinationPort;
    record.m_dwRemoteAddress = info.m_dwRemoteAddress;
    record.m_strRemoteHost = info.m_strRemoteHost;
    record.m_nKey = nKey;
    // Drawn once per record: the system log and the main window get the same record, so this id
    // links their copies.
    record.m_strReportId = RandomUuid();
    return record;
}

// A summary's copy, at priority warning, with the summary's own fields.
void SendSummaryToSystemLog(const ReportSummary& summary) {
    if (GetCachedProfileInt(kSectionAdvanced, kKeySyslog, kDefaultSyslog) == 0)
        return;
    LogFields fields;
    for (const AttackField& field : SummaryFields(summary))
        fields.emplace_back(field.m_pszName, field.m_strValue);
    nivlor::SendToSystemLog(kLogPriorityWarning, SummaryMessageId(), summary.m_strLine, fields);
}

// The system log's copy: infections at priority alert, every other report at warning.
void SendToSystemLog(const AttackRecord& record) {
    if (GetCachedProfileInt(kSectionAdvanced, kKeySyslog, kDefaultSyslog) == 0)
        return;
    LogFields fields;
    for (const AttackField& field : AttackFields(record))
        fields.emplace_back(field.m_pszName, field.m_strValue);
    const std::string strMessage = "Type of attack: " + record.m_strAttack +
                                   "; Source IP: " + DottedDecimal(record.m_dwRemoteAddress) +
                                   " (" + record.m_strRemoteHost + ")";
    nivlor::SendToSystemLog(record.m_bInfected ? kLogPriorityAlert : kLogPriorityWarning,
                            AttackMessageId(record.m_nType), strMessage, fields);
}

// Appends text to nivlor.log in the current directory, within its bound;
// false when it cannot be opened.
bool AppendLogFileText(CAttackLogFile& logFile, const std::string& strText) {
    LogFileLimits limits;
    // Widened before the multiplication, so that is not done in int: 10240 KB becomes 10485760
    // bytes.
    limits.m_cbMaxSize =
        static_cast<std::uintmax_t>(GetCachedProfileIntInRange(kSectionAdvanced, kKeyMaxLogSizeKB,
                                                         kDefaultMaxLogSizeKB, kMinMaxLogSizeKB,
                                                         kMaxMaxLogSizeKB)) *
        1024;
    limits.m_nKeptFiles = GetCachedProfileIntInRange(kSectionAdvanced, kKeyLogFiles, kDefaultLogFiles,
                                               0, kMaxLogFiles);
    return logFile.Append(kAttackLogFileName, strText, limits);
}

// Appends one record to nivlor.log; false when it cannot be opened.
bool AppendLogFileRecord(CAttackLogFile& logFile, const AttackInfo& info) {
    // One string for the whole record, so Append weighs it as a unit and a rotation cannot fall
    // between its lines.
    const std::string strRecord = "Type of attack: " + info.m_strAttack + "\n" +
                                  "Time: " + info.m_strTime + "\n" +
                                  "Source IP: " + DottedDecimal(info.m_dwRemoteAddress) + " (" +
                                  info.m_strRemoteHost + ")\n" +
                                  "Ports: " + std::to_string(info.m_nFirstPort) + "->" +
                                  std::to_string(info.m_nSecondPort) + "\n" +
                                  std::string(71, '-') + "\n";
    return AppendLogFileText(logFile, strRecord);
}

} // namespace

namespace detail {

std::string FormatAttackTime(std::time_t tTime) {
    std::tm local{};
    if (!ToLocalTime(tTime, local))
        return "";
    // The classic asctime form, "Fri Dec 17 10:58:41 1999\n".
    char szClassic[64];
    std::snprintf(szClassic, sizeof szClassic, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n",
                  EnglishWeekdayName(local.tm_wday), EnglishMonthName(local.tm_mon), local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, 1900 + local.tm_year);
    char szTime[128];
    // The first 19 characters run to the seconds, and offset 20 skips the space after them: "Fri
    // Dec 17 10:58:41", then "1999" and the newline. Both numbers rest on the fixed widths of the
    // format above and must change with it.
    std::snprintf(szTime, sizeof szTime, "The time is %.19s %s", szClassic, szClassic + 20);
    std::string strTime = szTime;
    if (!strTime.empty() && strTime.back() == '\n')
        strTime.pop_back();
    // Minutes east of Greenwich: daylight-saving hour minus the standard offset west.
    long nBias = (local.tm_isdst > 0 ? 60 : 0) - timezone / 60;
    // timezone counts seconds west of Greenwich without daylight-saving time. In Central Europe it
    // is -3600, so summer gives 60 + 60 = 120 minutes, 2 hours and "+2:00"; New York's 18000 gives
    // -300 minutes in winter, -5 hours and "-5:00".
    nBias /= 60;
    char szBias[64];
    std::snprintf(szBias, sizeof szBias,
                  nBias >= 0 ? " [Local GMT bias +%li:00]" : " [Local GMT bias %li:00]", nBias);
    return strTime + szBias;
}

} // namespace detail

TrojanRemovalRoutine SetTrojanRemovalRoutine(TrojanRemovalRoutine pRoutine) {
    return g_pRemoveTrojan.exchange(pRoutine);
}

namespace {

// What the monitor thread decided to report.
struct QueuedAttack {
    AttackType m_nType;
    ReportedHeader m_header;
    IpProtocolKind m_nProtocol;
    bool m_bInfected;
    // Found in ShowAttack and kept, so that writing does not search the disk again and acts on the
    // answer that let the report through.
    bool m_bComponents;
    int m_nKey;
    // When the packet was reported, not when the queue gets to it.
    std::time_t m_tTime;
    // Not owned; the window must outlive every queued report.
    IMainWindowHost* m_pMainWindow;
    // Empty until the report is sure to be written, then filled by BeginRemoteHostName.
    CReverseLookup::Ticket m_lookup;
};

void WriteAttack(const QueuedAttack& attack, bool bJoinsRemoval, CAttackLogFile& logFile) {
    IMainWindowHost& mainWindow = *attack.m_pMainWindow;
    // One look at the registry's change stamp for all the values the report
    // reads (and, on the report thread, for all the reports of its batch).
    CProfileCacheHold profileHold;
    // This comes first because the window, the file and the record all carry the host name; the
    // wait for it also delays the sound.
    const AttackInfo info =
        BuildAttackInfo(attack.m_nType, attack.m_header, attack.m_tTime, attack.m_lookup);

    if (attack.m_bInfected) {
        if (GetCachedProfileInt(kSectionSettings, kKeyPlayInfected, kDefaultPlayInfected) != 0)
            PlayAlertSound(GetCachedProfileString(kSectionSettings, kKeyInfectedSound,
                                            kDefaultInfectedSoundAttackReport));
        // Loaded once, so the null test and the call see the same routine. bJoinsRemoval leaves
        // out the call alone; the rest of the report is still written.
        if (TrojanRemovalRoutine pRemove = g_pRemoveTrojan.load(); pRemove && !bJoinsRemoval)
            pRemove(attack.m_nType, mainWindow);
    } else if (!attack.m_bComponents) {
        // An uninfected report warns only when no components were found; with them present neither
        // sound plays.
        if (GetCachedProfileInt(kSectionSettings, kKeyPlayWarning, kDefaultPlayWarning) != 0)
            PlayAlertSound(GetCachedProfileString(kSectionSettings, kKeyWarningSound,
                                            kDefaultWarningSoundAttackReport));
    }

    ILogWindow& logWindow = mainWindow.GetLogWindow();
    AppendReportLines(info, logWindow);
    if (mainWindow.IsHidden())
        mainWindow.NotifyAttack(info.m_strRemoteHost);
    // A failure here costs only the file's copy; the system log and the main window still get the
    // report.
    if (!AppendLogFileRecord(logFile, info))
        logWindow.AppendLine("Unable to open nivlor.log");
    const AttackRecord record =
        BuildAttackRecord(attack.m_nType, attack.m_header, attack.m_nProtocol, attack.m_bInfected,
                          info, attack.m_tTime, attack.m_nKey);
    SendToSystemLog(record);
    mainWindow.AttackReported(record);
}

// Adapts WriteAttack to the report thread and holds what outlasts one report: the log file, kept
// from record to record, and the profile hold that spans a batch. Nothing here is locked, so its
// methods must not run on two threads at once.
class CAttackWriter : public IReportWriter<QueuedAttack> {
public:
    explicit CAttackWriter(IMainWindowHost& mainWindow) : m_mainWindow(mainWindow) {}
    void Write(const QueuedAttack& attack, bool bJoinsRemoval) override {
        WriteAttack(attack, bJoinsRemoval, m_logFile);
    }
    void BatchBegins() override { m_batchHold.emplace(); }
    void BatchEnds() override { m_batchHold.reset(); }
    // A summary takes a report's route through window, file, system log and main window, but with
    // no sound, look-up or removal.
    void WriteSummary(const ReportSummary& summary) override {
        ILogWindow& logWindow = m_mainWindow.GetLogWindow();
        logWindow.AppendLine(summary.m_strLine);
        logWindow.SetTopLine(logWindow.GetLineCount() - 1);
        if (!AppendLogFileText(m_logFile, summary.m_strLine + "\n"))
            logWindow.AppendLine("Unable to open nivlor.log");
        SendSummaryToSystemLog(summary);
        m_mainWindow.ReportsHeldBack(summary);
    }

private:
    IMainWindowHost& m_mainWindow;
    std::optional<CProfileCacheHold> m_batchHold;
    CAttackLogFile m_logFile;
};

// The report thread of the running monitor thread; none: reports are written at once.
std::atomic<CReportThread<QueuedAttack>*> g_pReportThread{nullptr};

} // namespace

struct CAttackReportThread::Running {
    explicit Running(IMainWindowHost& mainWindow, ReportQueueLimits limits)
        : m_writer(mainWindow), m_thread(m_writer, limits) {}
    // The order matters: m_thread works through m_writer, so the writer is built first and, as
    // members are destroyed in reverse, goes only after the thread has written what was queued.
    CAttackWriter m_writer;
    CReportThread<QueuedAttack> m_thread;
};

CAttackReportThread::CAttackReportThread(IMainWindowHost& mainWindow) {
    ReportQueueLimits limits;
    limits.m_nReportsPerMinute = GetProfileIntInRange(
        kSectionAdvanced, kKeyReportsPerMinute, kDefaultReportsPerMinute, 0, kMaxReportsPerMinute);
    m_pRunning = std::make_unique<Running>(mainWindow, limits);
    // Published last, once the thread is fully built, so ShowAttack cannot find it half made.
    g_pReportThread = &m_pRunning->m_thread;
}

CAttackReportThread::~CAttackReportThread() {
    // Runs before m_pRunning is destroyed, so later reports take the direct route while the queue
    // drains. ShowAttack and FlushAttackReports go on using a pointer they have loaded, so neither
    // may be running on another thread when this object ends.
    g_pReportThread = nullptr;
}

void FlushAttackReports() {
    // With no thread there is nothing to wait for: ShowAttack writes such reports before it
    // returns.
    if (CReportThread<QueuedAttack>* pThread = g_pReportThread.load())
        pThread->Flush();
}

int ShowAttack(AttackType nType, const DecodedPacket& packet, IpProtocolKind nProtocol,
               bool bInfected, IMainWindowHost& mainWindow, int nKey) {
    const bool bComponents = TrojanComponentsPresent(nType, packet.m_nDirection);
    // An infection claimed by the packet but not borne out by the files is dropped whole: no line,
    // sound or record.
    if (bInfected && !bComponents)
        return 0;
    // Copied out, since the queued report can outlast the caller's packet.
    const ReportedHeader header{packet.m_nDirection, packet.m_dwSourceAddress,
                                packet.m_dwDestinationAddress, packet.m_nSourcePort,
                                packet.m_nDestinationPort};
    QueuedAttack attack{nType,       header, nProtocol,          bInfected,
                        bComponents, nKey,   std::time(nullptr), &mainWindow, {}};

    const std::uint32_t dwRemote = packet.m_nDirection == FrameDirection::FromHost
                                       ? packet.m_dwDestinationAddress
                                       : packet.m_dwSourceAddress;
    CReportThread<QueuedAttack>* pThread = g_pReportThread.load();
    if (!pThread) {
        // Without a thread the look-up, the wait for it and any removal all happen within this
        // call, and the log file object serves this one report only.
        attack.m_lookup = BeginRemoteHostName(dwRemote);
        CAttackLogFile logFile;
        WriteAttack(attack, false, logFile);
        return 0;
    }
    // -1 stands for no removal because 0 is already AttackNetBus1; an infected Back Orifice report
    // passes 2.
    const int nRemovalKind = bInfected ? static_cast<int>(nType) : -1;
    // Held back reports start no look-up.
    pThread->Queue(std::move(attack), AttackText(nType, packet.m_nDirection), dwRemote,
                   nRemovalKind, [dwRemote](QueuedAttack& queued) {
                       queued.m_lookup = BeginRemoteHostName(dwRemote);
                   });
    return 0;
}

} // namespace nivlor
