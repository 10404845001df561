#include "analysis/attack_report.h"

#include "analysis/attack_fields.h"
#include "analysis/attack_report_detail.h"
#include "platform/text/local_time.h"
#include "platform/net/reverse_lookup.h"
#include "platform/services/sound_player.h"
#include "platform/win32/system_dirs.h"
#include "platform/services/system_log.h"
#include "settings/profile_cache.h"
#include "settings/settings.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace nivlor {

namespace {

constexpr std::size_t kMaxAttackText = 399;
constexpr std::size_t kMaxTimeText = 255;
constexpr std::size_t kMaxHostText = 255;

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
        return true;
    case AttackType::AttackBackOrifice:
        return nDirection == FrameDirection::FromHost &&
               !FindFileInFolder(GetSystemDirectory(), "\\WINDLL.DLL").empty();
    case AttackType::AttackPortScan:
        return false;
    }
    return false;
}

// A name server that does not answer must not hold the monitor thread for
// the resolver's own time-outs: the look-up is bounded and its result kept.
std::string RemoteHostName(std::uint32_t dwAddress) {
    ReverseLookupLimits limits;
    limits.m_wait = std::chrono::milliseconds(GetCachedProfileIntInRange(
        kSectionAdvanced, kKeyLookupTimeout, kDefaultLookupTimeout, 0, kMaxLookupTimeout));
    limits.m_keep = std::chrono::seconds(GetCachedProfileIntInRange(
        kSectionAdvanced, kKeyLookupCacheTime, kDefaultLookupCacheTime, 0, kMaxLookupCacheTime));
    return GetReverseLookup().LookUp(dwAddress, limits);
}

AttackInfo BuildAttackInfo(AttackType nType, const DecodedPacket& packet, std::time_t tTime) {
    AttackInfo info;
    info.m_strTime = Truncated(detail::FormatAttackTime(tTime), kMaxTimeText);
    info.m_strAttack = Truncated(AttackText(nType, packet.m_nDirection), kMaxAttackText);
    info.m_dwRemoteAddress = packet.m_nDirection == FrameDirection::FromHost
                                 ? packet.m_dwDestinationAddress
                                 : packet.m_dwSourceAddress;
    info.m_strRemoteHost = Truncated(RemoteHostName(info.m_dwRemoteAddress), kMaxHostText);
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
    logWindow.AppendLine(std::string(73, '-'));
    logWindow.AppendLine("Type of attack: " + info.m_strAttack);
    logWindow.AppendLine("Time: " + info.m_strTime);
    logWindow.AppendLine("Source IP: " + strSource + " (" + info.m_strRemoteHost + ")");
    logWindow.AppendLine("Ports: " + std::to_string(info.m_nFirstPort) + "->" +
                         std::to_string(info.m_nSecondPort));
    logWindow.SetTopLine(logWindow.GetLineCount() - 1);
}

AttackRecord BuildAttackRecord(AttackType nType, const DecodedPacket& packet,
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
    return record;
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
                            strMessage, fields);
}

// Appends one record to nivlor.log in the current directory; false when it cannot be opened.
bool AppendLogFileRecord(const AttackInfo& info) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen("nivlor.log", "a"), &std::fclose);
    if (!file)
        return false;
    std::fprintf(file.get(), "Type of attack: %s\n", info.m_strAttack.c_str());
    std::fprintf(file.get(), "Time: %s\n", info.m_strTime.c_str());
    std::fprintf(file.get(), "Source IP: %s (%s)\n", DottedDecimal(info.m_dwRemoteAddress).c_str(),
                 info.m_strRemoteHost.c_str());
    std::fprintf(file.get(), "Ports: %d->%d\n", info.m_nFirstPort, info.m_nSecondPort);
    std::fprintf(file.get(), "%s\n", std::string(71, '-').c_str());
    return true;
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
    std::snprintf(szTime, sizeof szTime, "The time is %.19s %s", szClassic, szClassic + 20);
    std::string strTime = szTime;
    if (!strTime.empty() && strTime.back() == '\n')
        strTime.pop_back();
    // Minutes east of Greenwich: daylight-saving hour minus the standard offset west.
    long nBias = (local.tm_isdst > 0 ? 60 : 0) - timezone / 60;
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

int ShowAttack(AttackType nType, const DecodedPacket& packet, IpProtocolKind nProtocol,
               bool bInfected, IMainWindowHost& mainWindow, int nKey) {
    const bool bComponents = TrojanComponentsPresent(nType, packet.m_nDirection);
    if (bInfected && !bComponents)
        return 0;
    // Only a report that is made pays for the blocking reverse lookup.
    const std::time_t tTime = std::time(nullptr);
    const AttackInfo info = BuildAttackInfo(nType, packet, tTime);

    if (bInfected) {
        if (GetCachedProfileInt(kSectionSettings, kKeyPlayInfected, kDefaultPlayInfected) != 0)
            PlayAlertSound(GetCachedProfileString(kSectionSettings, kKeyInfectedSound,
                                                  kDefaultInfectedSoundAttackReport));
        if (TrojanRemovalRoutine pRemove = g_pRemoveTrojan.load())
            pRemove(nType, mainWindow);
    } else if (!bComponents) {
        if (GetCachedProfileInt(kSectionSettings, kKeyPlayWarning, kDefaultPlayWarning) != 0)
            PlayAlertSound(GetCachedProfileString(kSectionSettings, kKeyWarningSound,
                                                  kDefaultWarningSoundAttackReport));
    }

    ILogWindow& logWindow = mainWindow.GetLogWindow();
    AppendReportLines(info, logWindow);
    if (mainWindow.IsHidden())
        mainWindow.NotifyAttack(info.m_strRemoteHost);
    if (!AppendLogFileRecord(info))
        logWindow.AppendLine("Unable to open nivlor.log");
    const AttackRecord record =
        BuildAttackRecord(nType, packet, nProtocol, bInfected, info, tTime, nKey);
    SendToSystemLog(record);
    mainWindow.AttackReported(record);
    return 0;
}

} // namespace nivlor
