// One plain-text mail as the SMTP client sends it: sender, recipients,
// subject, the mailer's name and the body. The message is single-part text:
// no MIME header lines, no attachments, no content encoding.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nivlor {

struct SmtpAddress {
    std::string m_strName;
    std::string m_strAddress;

    // "Name <address>", or the address alone when there is no name.
    std::string GetText() const;
};

// "Fri, 17 Dec 1999 10:58:41 +0100" for tTime in the process's time zone:
// English names and a numeric zone, whatever the locale.
std::string FormatSmtpDate(std::time_t tTime);

class CSmtpMessage {
public:
    explicit CSmtpMessage(std::string strMailer) : m_strMailer(std::move(strMailer)) {}

    // Returns the index of the new recipient.
    int AddRecipient(const SmtpAddress& recipient);
    const std::vector<SmtpAddress>& GetRecipients() const { return m_aRecipients; }

    // Stores the text as it goes on the wire: every line ends in CR LF (a
    // bare LF or CR becomes one), and every line that begins with "." gets
    // one more in front, so no line of the body can end the data early.
    void SetBody(const std::string& strText);
    const std::string& GetBody() const { return m_strBody; }

    // From, To, Subject, Date (now) and X-Mailer, each ended by CR LF, and
    // the empty line that ends the header.
    std::string GetHeader() const;

    SmtpAddress m_from;
    std::string m_strSubject;

private:
    std::string m_strMailer;
    std::string m_strBody;
    std::vector<SmtpAddress> m_aRecipients;
};

} // namespace nivlor
