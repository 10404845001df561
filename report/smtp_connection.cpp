#include "report/smtp_connection.h"

#include "platform/text/control_characters.h"
#include "report/smtp_reply_reader.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace nivlor {

namespace {

using Clock = std::chrono::steady_clock;

// The pause between two looks at a socket that had nothing to read.
constexpr std::chrono::milliseconds kPollPause{100};
constexpr std::size_t kMaxLocalHostName = 100;

// The first IPv4 address of strHost, a dotted address or a name; false when
// it has none.
bool ResolveHost(const std::string& strHost, int nPort, sockaddr_in& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pFound = nullptr;
    if (getaddrinfo(strHost.c_str(), nullptr, &hints, &pFound) != 0 || !pFound)
        return false;
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> found(pFound, &freeaddrinfo);
    address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    address.sin_port = htons(static_cast<std::uint16_t>(nPort));
    return true;
}

std::string LocalHostName() {
    char szName[kMaxLocalHostName + 1] = "";
    if (gethostname(szName, kMaxLocalHostName) != 0)
        return "";
    szName[kMaxLocalHostName] = '\0';
    return szName;
}

// A line break in a text would end an SMTP command or a header line early
// and start one of its own.
bool IsSendable(const CSmtpMessage& message) {
    auto holdsControl = [](const SmtpAddress& address) {
        return HoldsControlCharacter(address.m_strName) ||
               HoldsControlCharacter(address.m_strAddress);
    };
    if (holdsControl(message.m_from) || HoldsControlCharacter(message.m_strSubject))
        return false;
    for (const SmtpAddress& recipient : message.GetRecipients())
        if (holdsControl(recipient))
            return false;
    return true;
}

} // namespace

CSmtpConnection::~CSmtpConnection() {
    Disconnect();
}

bool CSmtpConnection::Connect(const std::string& strHost, int nPort) {
    Disconnect();
    m_strLastReply.clear();
    m_nSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nSocket < 0)
        return false;
    // Bounds the connect and every send that would block, so that an
    // address that never answers cannot hold the caller for minutes.
    const timeval sendTimeout{m_nTimeout / 1000, (m_nTimeout % 1000) * 1000};
    setsockopt(m_nSocket, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    sockaddr_in address{};
    if (!ResolveHost(strHost, nPort, address))
        return false;
    if (connect(m_nSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    m_bConnected = true;
    if (!ReadReply(220)) {
        Disconnect();
        return false;
    }
    if (!SendCommand("HELO " + LocalHostName() + "\r\n", 250)) {
        Disconnect();
        return false;
    }
    return true;
}

bool CSmtpConnection::SendMail(const CSmtpMessage& message) {
    if (!IsSendable(message))
        return false;
    if (!SendCommand("MAIL FROM:<" + message.m_from.m_strAddress + ">\r\n", 250))
        return false;
    for (const SmtpAddress& recipient : message.GetRecipients())
        if (!SendCommand("RCPT TO:<" + recipient.m_strAddress + ">\r\n", 250))
            return false;
    if (!SendCommand("DATA\r\n", 354))
        return false;
    if (!SendText(message.GetHeader()) || !SendText(message.GetBody()))
        return false;
    return SendCommand("\r\n.\r\n", 250);
}

bool CSmtpConnection::Disconnect() {
    bool bAnswered = false;
    if (m_bConnected) {
        // A failed send is not looked at: the reply then does not come either.
        SendText("QUIT\r\n");
        const std::string strReason = m_strLastReply;
        bAnswered = ReadReply(221);
        m_strLastReply = strReason;
        m_bConnected = false;
    }
    CloseSocket();
    return bAnswered;
}

bool CSmtpConnection::ReadReply(int nExpectedCode) {
    CSmtpReplyReader reader;
    auto failWithWhatCame = [this, &reader] {
        m_strLastReply = reader.GetText();
        return false;
    };
    if (m_nSocket < 0)
        return failWithWhatCame();
    const auto start = Clock::now();
    auto lastData = start;
    while (!reader.IsComplete()) {
        const auto now = Clock::now();
        if (now - lastData > std::chrono::milliseconds(m_nTimeout) ||
            now - start > std::chrono::milliseconds(m_nReplyLimit))
            return failWithWhatCame();
        pollfd readable{m_nSocket, POLLIN, 0};
        const int nReady = poll(&readable, 1, 0);
        if (nReady < 0 && errno != EINTR)
            return failWithWhatCame();
        if (nReady <= 0) {
            std::this_thread::sleep_for(kPollPause);
            continue;
        }
        const ssize_t nReceived =
            recv(m_nSocket, reader.GetSpace(), reader.GetSpaceSize(), MSG_DONTWAIT);
        if (nReceived < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return failWithWhatCame();
        }
        // The server has closed the connection: no more of the reply will come.
        if (nReceived == 0)
            return failWithWhatCame();
        lastData = Clock::now();
        reader.Take(static_cast<std::size_t>(nReceived));
    }
    if (reader.GetCode() == nExpectedCode)
        return true;
    return failWithWhatCame();
}

bool CSmtpConnection::SendText(const std::string& strText) {
    if (m_nSocket < 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_nReplyLimit);
    std::size_t nSent = 0;
    while (nSent < strText.size()) {
        // MSG_NOSIGNAL: a server that has closed gives an error here, not a
        // SIGPIPE that would end the program.
        const ssize_t nDone =
            send(m_nSocket, strText.data() + nSent, strText.size() - nSent, MSG_NOSIGNAL);
        if (nDone > 0)
            nSent += static_cast<std::size_t>(nDone);
        else if (nDone == 0 || errno != EINTR)
            return false;
        if (nSent < strText.size() && Clock::now() > deadline)
            return false;
    }
    return true;
}

bool CSmtpConnection::SendCommand(const std::string& strCommand, int nExpectedCode) {
    return SendText(strCommand) && ReadReply(nExpectedCode);
}

void CSmtpConnection::CloseSocket() {
    if (m_nSocket >= 0)
        close(m_nSocket);
    m_nSocket = -1;
}

} // namespace nivlor
