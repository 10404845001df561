// A minimal SMTP client: one TCP connection, one message, each reply awaited
// with a time-out. It keeps the text of the last unexpected reply for the
// caller's error message. Every call blocks the calling thread; one
// connection is used by one thread.
#pragma once

#include "report/smtp_message.h"

#include <string>

namespace nivlor {

class CSmtpConnection {
public:
    CSmtpConnection() = default;
    // Disconnects when still connected, then closes the socket.
    ~CSmtpConnection();
    CSmtpConnection(const CSmtpConnection&) = delete;
    CSmtpConnection& operator=(const CSmtpConnection&) = delete;

    // Reaches strHost (a name or a dotted address) on nPort, waits for the
    // greeting (220) and says HELO (250). True when both succeeded.
    bool Connect(const std::string& strHost, int nPort);
    // MAIL FROM, RCPT TO for each recipient in order, DATA, the header and
    // the body, and the final dot; true when the server accepted the message.
    // At the first failure nothing more is sent. A message whose sender,
    // recipients or subject hold a control character is not sent at all.
    bool SendMail(const CSmtpMessage& message);
    // QUIT when connected, then the socket is closed. True when QUIT was
    // answered with 221. The last reply stays what it was, so that the reason
    // of a failure that led here is not replaced by the answer to the QUIT.
    bool Disconnect();

    // The last reply that was not the expected one, or what had come of a
    // reply when the wait for it ended; empty when no reply was involved.
    const std::string& GetLastReply() const { return m_strLastReply; }
    // Waits for one whole reply, every line of it; true when its code is
    // nExpectedCode.
    bool ReadReply(int nExpectedCode);

    // How long a reply may stay silent, in milliseconds; also the longest a
    // connect or a blocked send waits.
    int m_nTimeout = 10000;
    // How long one reply may take in all, in milliseconds, however it
    // trickles in; also bounds one send.
    int m_nReplyLimit = 60000;

private:
    // Sends every byte of the text, retrying where a send was interrupted or
    // short; false on an error or when m_nReplyLimit has passed.
    bool SendText(const std::string& strText);
    bool SendCommand(const std::string& strCommand, int nExpectedCode);
    void CloseSocket();

    int m_nSocket = -1;
    bool m_bConnected = false;
    std::string m_strLastReply;
};

} // namespace nivlor
