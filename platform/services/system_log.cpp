#include "platform/services/system_log.h"

#include "platform/text/control_characters.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
    return sendto(nSocket, strLine.data(), strLine.size(), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == static_cast<ssize_t>(strLine.size());
}

bool SendToJournal(int nPriority, const std::string& strMessage, const LogFields& fields) {
    std::vector<std::string> astrItems;
    astrItems.push_back("MESSAGE=" + EscapeLogText(strMessage));
    astrItems.push_back("PRIORITY=" + std::to_string(nPriority));
    astrItems.push_back("SYSLOG_FACILITY=" + std::to_string(kLogFacilityAuthPriv));
    astrItems.push_back(std::string("SYSLOG_IDENTIFIER=") + kIdentifier);
    for (const auto& [strName, strValue] : fields) {
        std::string strField = "NIVLOR_";
        for (char ch : strName)
            strField += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Each field is an item of its own, and escaped like the syslog form so
        // that a reader printing it never sees a line it did not write.
        astrItems.push_back(strField + "=" + EscapeLogText(strValue));
    }
    std::vector<iovec> aItems;
    for (std::string& strItem : astrItems)
        aItems.push_back({strItem.data(), strItem.size()});
    return sd_journal_sendv(aItems.data(), static_cast<int>(aItems.size())) == 0;
}

// Whether the journal's socket is there, looked at again at most once a
// second: where no journal runs, a flood of reports does not pay for a
// failing send to it each.
bool JournalIsListening() {
    using Clock = std::chrono::steady_clock;
    static std::atomic<Clock::rep> nNextLook{0};
    static std::atomic<bool> bListening{true};
    const Clock::rep nNow = Clock::now().time_since_epoch().count();
    if (nNow >= nNextLook.load(std::memory_order_relaxed)) {
        struct stat status {};
        bListening = ::stat(kJournalSocket, &status) == 0 && S_ISSOCK(status.st_mode);
        nNextLook = nNow + std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();
    }
    return bListening;
}

} // namespace

std::string EscapeLogText(const std::string& strText) {
    std::string strEscaped;
    strEscaped.reserve(strText.size());
    for (char ch : strText) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == '"') {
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

std::string FormatSyslogLine(int nPriority, const std::string& strMessage, const LogFields& fields,
                             long nProcessId, long tNow) {
    const std::time_t tTime = tNow;
    std::tm local{};
    localtime_r(&tTime, &local);
    char szStamp[32];
    std::strftime(szStamp, sizeof szStamp, "%b %e %H:%M:%S", &local);
    std::string strLine = "<" + std::to_string(kLogFacilityAuthPriv * 8 + nPriority) + ">" +
                          szStamp + " " + kIdentifier + "[" + std::to_string(nProcessId) +
                          "]: " + EscapeLogText(strMessage);
    for (const auto& [strName, strValue] : fields)
        strLine += " " + strName + "=\"" + EscapeLogText(strValue) + "\"";
    return strLine;
}

bool SendToSystemLog(int nPriority, const std::string& strMessage, const LogFields& fields) {
    const char* pszSocket = std::getenv("NIVLOR_SYSLOG_SOCKET");
    if (!(pszSocket && *pszSocket) && JournalIsListening() &&
        SendToJournal(nPriority, strMessage, fields))
        return true;
    return SendDatagram(pszSocket && *pszSocket ? pszSocket : kSyslogSocket,
                        FormatSyslogLine(nPriority, strMessage, fields, getpid(),
                                         static_cast<long>(std::time(nullptr))));
}

} // namespace nivlor
