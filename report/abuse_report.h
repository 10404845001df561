// The abuse report mail, the logic behind the Mail dialog. Opening a report
// turns the log window's lines that no sent report has covered yet into its
// body, proposes as recipient the abuse mailbox of the domain that the first
// reported attack came from, and takes the mail server and the sender from
// the profile. OnSend sends it by SMTP and, only when that succeeds, marks
// its lines as reported (g_nFirstUnmailedLine), so that the next report
// starts where this one ended.
#pragma once

#include "host/log_window.h"
#include "report/smtp_message.h"

#include <cstddef>
#include <functional>
#include <string>

namespace nivlor {

inline constexpr const char* kReportSubject = "Hacker's attack from your server";
// The status line the dialog shows when it opens.
inline constexpr const char* kSendPromptLine = "Press 'Send' button to complete operation";
inline constexpr int kSmtpPort = 25;
// What the dialog's body edit holds at most, in characters.
inline constexpr std::size_t kMaxReportBody = 64000;

// A sender or recipient as typed: the name is the text before the first
// "<", a blank before it included; the address runs from after that "<" to
// the first ">" or to the end. A text without "<" is an address alone.
SmtpAddress SplitMailAddress(const std::string& strText);

// Takes each status line as it is written.
using StatusLineSink = std::function<void(const std::string& strLine)>;

// Whether a sending writes the server, sender and recipient to the profile.
enum class MailValues { Remember, LeaveStored };

class CAbuseReport {
public:
    // Opens the report on the log's lines from the first unmailed one to the
    // current end, as many as fit in the body; reads "MailServer", "From"
    // and, when no recipient could be derived, "To" from section "Mail",
    // writing back a placeholder for each one that is empty.
    explicit CAbuseReport(const ILogWindow& logWindow);

    // Sends the report with the texts as they stand, writing each status
    // line to fnStatus; a server, sender or recipient that holds a line break
    // or another control character is refused before anything is sent. True
    // when the message was sent. May be called again: it sends the same
    // report again.
    bool OnSend(const StatusLineSink& fnStatus, MailValues nValues = MailValues::Remember);

    // The first log line not in this report, fixed at opening.
    int GetEndLine() const { return m_nEndLine; }

    // The texts of the dialog's edits, which may change before a sending.
    std::string m_strServer;
    std::string m_strSender;
    std::string m_strRecipient;
    std::string m_strBody;

private:
    int m_nEndLine = 0;
};

} // namespace nivlor
