/*
 * Builds the text of one mail for the SMTP client. SetBody converts the body as it is stored, so
 * GetBody hands out text already in wire form. GetHeader assembles the header anew at each call
 * from the fields as they then stand, and stamps it with the time of that call through
 * FormatSmtpDate.
 */
#include "report/smtp_message.h"

#include "platform/text/local_time.h"

#include <cstdio>
#include <cstdlib>

namespace nivlor {

std::string SmtpAddress::GetText() const {
    if (m_strName.empty())
        return m_strAddress;
    return m_strName + " <" + m_strAddress + ">";
}

std::string FormatSmtpDate(std::time_t tTime) {
    std::tm local{};
    if (!ToLocalTime(tTime, local))
        return "";
    // Not strftime: its %a and %b follow the locale, and %Z gives a name
    // that mail readers cannot turn into an offset.
    const long nOffsetMinutes = local.tm_gmtoff / 60;
    // The sign is printed apart from the digits, so both parts must be non-negative: -210 minutes
    // gives '-', 210 / 60 = 3 and 210 % 60 = 30, hence "-0330".
    const long nAbsolute = std::labs(nOffsetMinutes);
    char szDate[64];
    std::snprintf(szDate, sizeof szDate, "%s, %02d %s %d %02d:%02d:%02d %c%02ld%02ld",
                  EnglishWeekdayName(local.tm_wday), local.tm_mday, EnglishMonthName(local.tm_mon),
                  1900 + local.tm_year, local.tm_hour, local.tm_min, local.tm_sec,
                  nOffsetMinutes < 0 ? '-' : '+', nAbsolute / 60, nAbsolute % 60);
    return szDate;
}

int CSmtpMessage::AddRecipient(const SmtpAddress& recipient) {
    m_aRecipients.push_back(recipient);
    return static_cast<int>(m_aRecipients.size()) - 1;
}

void CSmtpMessage::SetBody(const std::string& strText) {
    m_strBody.clear();
    m_strBody.reserve(strText.size() + strText.size() / 16);
    // True from the outset, so a dot that opens the text is doubled too: ".a\nb" becomes
    // "..a\r\nb". A last line without a line end gets none added.
    bool bLineStart = true;
    for (std::size_t nAt = 0; nAt < strText.size(); ++nAt) {
        const char ch = strText[nAt];
        if (ch == '\r' || ch == '\n') {
            // CR LF, a bare LF and a bare CR each end one line.
            if (ch == '\r' && nAt + 1 < strText.size() && strText[nAt + 1] == '\n')
                ++nAt;
            m_strBody += "\r\n";
            bLineStart = true;
            continue;
        }
        if (bLineStart && ch == '.')
            m_strBody += '.';
        m_strBody += ch;
        bLineStart = false;
    }
}

std::string CSmtpMessage::GetHeader() const {
    std::string strTo;
    for (const SmtpAddress& recipient : m_aRecipients) {
        if (!strTo.empty())
            strTo += ',';
        strTo += recipient.GetText();
    }
    return "From: " + m_from.GetText() + "\r\nTo: " + strTo + "\r\nSubject: " + m_strSubject +
           "\r\nDate: " + FormatSmtpDate(std::time(nullptr)) + "\r\nX-Mailer: " + m_strMailer +
           "\r\n\r\n";
}

} // namespace nivlor
