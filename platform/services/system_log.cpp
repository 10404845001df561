#include "platform/services/system_log.h"

#include "platform/services/recheck_timer.h"
#include "platform/text/control_characters.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr const char* kIdentifier = "nivlor";
constexpr const char* kSyslogSocket = "/dev/log";
constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// A socket that was not there is not looked for again for a second: with no
// syslog daemon at all, a flood of reports then costs no path look-up each.
class CMissingSocketRest {
public:
    bool IsResting(const std::string& strSocket) {
        std::lock_guard lock(m_mutex);
        return strSocket == m_strSocket && std::chrono::steady_clock::now() < m_until;
    }
    void Missing(const std::string& strSocket) {
        std::lock_guard lock(m_mutex);
        m_strSocket = strSocket;
        m_until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }

private:
    std::mutex m_mutex;
    std::string m_strSocket;
    std::chrono::steady_clock::time_point m_until{};
};

CMissingSocketRest& GetMissingSocketRest() {
    static CMissingSocketRest rest;
    return rest;
}

bool SendDatagram(const std::string& strSocket, const std::string& strLine) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (strSocket.size() >= sizeof address.sun_path)
        return false;
    strSocket.copy(address.sun_path, strSocket.size());
    // One unconnected socket for the process: each entry names its socket,
    // so a syslog daemon that restarts is found again, and a flood of reports
    // does not pay for a socket each.
    static const int nSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nSocket < 0)
        return false;
    if (sendto(nSocket, strLine.data(), strLine.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&address),
               sizeof address) == static_cast<ssize_t>(strLine.size()))
        return true;
    if (errno == ENOENT)
        GetMissingSocketRest().Missing(strSocket);
    return false;
}

// sd_journal_sendv reports success when there is no journal to take the
// entry (its socket missing), so the socket is looked for first; again at
// most once a second, so that a flood of reports does not pay a look each.
bool JournalIsListening() {
    static std::mutex mutex;
    static CRecheckTimer recheck;
    static bool bListening = false;
    std::lock_guard lock(mutex);
    if (recheck.IsDue()) {
        struct stat status {};
        bListening = ::stat(kJournalSocket, &status) == 0 && S_ISSOCK(status.st_mode);
    }
    return bListening;
}

bool SendToJournal(int nPriority, const LogMessageId& id, const std::string& strMessage,
                   const LogFields& fields) {
    if (!JournalIsListening())
        return false;
    std::vector<std::string> astrItems;
    astrItems.push_back("MESSAGE=" + EscapeLogText(strMessage));
    astrItems.push_back(std::string("MESSAGE_ID=") + id.m_pszJournal);
    astrItems.push_back("PRIORITY=" + std::to_string(nPriority));
    astrItems.push_back("SYSLOG_FACILITY=" + std::to_string(kLogFacilityAuthPriv));
    astrItems.push_back(std::string("SYSLOG_IDENTIFIER=") + kIdentifier);
    for (const auto& [strName, strValue] : fields) {
        std::string strField = "NIVLOR_";
        for (char ch : strName)
            strField += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Each field is an item of its own, and escaped like the syslog form so
        // that a reader printing it never sees a line it did not write, and
        // rsyslog's imjournal can pass it on as structured data unchanged.
        astrItems.push_back(strField + "=" + EscapeLogValue(strValue));
    }
    std::vector<iovec> aItems;
    for (std::string& strItem : astrItems)
        aItems.push_back({strItem.data(), strItem.size()});
    return sd_journal_sendv(aItems.data(), static_cast<int>(aItems.size())) == 0;
}

std::string Escaped(const std::string& strText, bool bBracket) {
    std::string strEscaped;
    strEscaped.reserve(strText.size());
    for (char ch : strText) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == '"' || (bBracket && ch == ']')) {
            strEscaped += '\\';
            strEscaped += ch;
        } else if (IsControlCharacter(ch)) {
            char szHex[8];
            std::snprintf(szHex, sizeof szHex, "\\x%02X", byte);
            strEscaped += szHex;
        } else {
            strEscaped += ch;
        }
    }
    return strEscaped;
}

// RFC 5424's HOSTNAME: 1 to 255 printable ASCII characters, no space.
std::string SyslogHostName(const std::string& strHostName) {
    if (strHostName.empty() || strHostName.size() > 255)
        return "-";
    for (char ch : strHostName)
        if (ch <= ' ' || ch > '~')
            return "-";
    return strHostName;
}

// Looked up again at most once a second: a renamed host is named from then on.
std::string LocalHostName() {
    static std::mutex mutex;
    static CRecheckTimer recheck;
    static std::string strName;
    std::lock_guard lock(mutex);
    if (recheck.IsDue()) {
        char szName[256] = "";
        strName = gethostname(szName, sizeof szName - 1) == 0 ? szName : "";
    }
    return strName;
}

// The program never forks without an exec, so its process id stays.
long ProcessId() {
    static const long nProcessId = static_cast<long>(getpid());
    return nProcessId;
}

} // namespace

std::string EscapeLogText(const std::string& strText) {
    return Escaped(strText, false);
}

std::string EscapeLogValue(const std::string& strText) {
    return Escaped(strText, true);
}

std::string FormatSyslogLine(int nPriority, const LogMessageId& id, const std::string& strMessage,
                             const LogFields& fields, const std::string& strHostName,
                             long nProcessId, long tNow) {
    const std::time_t tTime = tNow;
    std::tm local{};
    localtime_r(&tTime, &local);
    char szStamp[32];
    std::strftime(szStamp, sizeof szStamp, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff: seconds east of Greenwich; real offsets are within a day.
    const long nOffset = local.tm_gmtoff;
    const long nMinutes = std::min((nOffset < 0 ? -nOffset : nOffset) / 60, 1439L);
    char szOffset[16];
    std::snprintf(szOffset, sizeof szOffset, "%c%02ld:%02ld", nOffset < 0 ? '-' : '+',
                  nMinutes / 60, nMinutes % 60);
    std::string strLine = "<" + std::to_string(kLogFacilityAuthPriv * 8 + nPriority) + ">1 " +
                          szStamp + szOffset + " " + SyslogHostName(strHostName) + " " +
                          kIdentifier + " " + std::to_string(nProcessId) + " " + id.m_pszSyslog +
                          " [" + kLogStructuredDataId;
    for (const auto& [strName, strValue] : fields)
        strLine += " " + strName + "=\"" + EscapeLogValue(strValue) + "\"";
    return strLine + "] " + EscapeLogText(strMessage);
}

bool SendToSystemLog(int nPriority, const LogMessageId& id, const std::string& strMessage,
                     const LogFields& fields) {
    const char* pszSocket = std::getenv("NIVLOR_SYSLOG_SOCKET");
    if (!(pszSocket && *pszSocket) && SendToJournal(nPriority, id, strMessage, fields))
        return true;
    const std::string strSocket = pszSocket && *pszSocket ? pszSocket : kSyslogSocket;
    if (GetMissingSocketRest().IsResting(strSocket))
        return false;
    return SendDatagram(strSocket,
                        FormatSyslogLine(nPriority, id, strMessage, fields, LocalHostName(),
                                         ProcessId(), static_cast<long>(std::time(nullptr))));
}

} // namespace nivlor
