// A server of the test's own on a real socket on 127.0.0.1: it plays a
// script to the first client that connects (say a text, wait until the
// client has sent a text, pause, close) and keeps every byte the client sent
// until the client closed or the server did. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace nivlor::test {

struct ServerStep {
    enum class Kind { Say, Hear, Pause, Close, Reset };
    Kind m_nKind;
    std::string m_strText;
    std::chrono::milliseconds m_pause{0};
};

// Sends the text as one write.
inline ServerStep Say(std::string strText) {
    return {ServerStep::Kind::Say, std::move(strText)};
}
// Waits until what the client sent since the last Hear holds the text.
inline ServerStep Hear(std::string strUntil = "\r\n") {
    return {ServerStep::Kind::Hear, std::move(strUntil)};
}
inline ServerStep Pause(std::chrono::milliseconds pause) {
    return {ServerStep::Kind::Pause, "", pause};
}
// Closes the connection at once; nothing later is received.
inline ServerStep Close() {
    return {ServerStep::Kind::Close, ""};
}
// Aborts the connection: the client's next receive or send fails.
inline ServerStep Reset() {
    return {ServerStep::Kind::Reset, ""};
}

// What a server that takes one message says, each reply after the
// command it answers.
inline std::vector<ServerStep> AcceptingScript(int nRecipients = 1) {
    std::vector<ServerStep> script = {Say("220 ready\r\n"), Hear(), Say("250 hello\r\n"), Hear(),
                                      Say("250 sender ok\r\n")};
    for (int nRecipient = 0; nRecipient < nRecipients; ++nRecipient) {
        script.push_back(Hear());
        script.push_back(Say("250 recipient ok\r\n"));
    }
    for (ServerStep step : {Hear(), Say("354 go ahead\r\n"), Hear("\r\n.\r\n"),
                            Say("250 queued\r\n"), Hear(), Say("221 bye\r\n")})
        script.push_back(std::move(step));
    return script;
}

class CScriptedSmtpServer {
public:
    // Listens on 127.0.0.1:nPort, or a free port for 0.
    explicit CScriptedSmtpServer(std::vector<ServerStep> script, int nPort = 0)
        : m_script(std::move(script)) {
        m_nListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int nReuse = 1;
        setsockopt(m_nListener, SOL_SOCKET, SO_REUSEADDR, &nReuse, sizeof nReuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(nPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof address;
        if (m_nListener < 0 ||
            bind(m_nListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_nListener, 4) != 0 ||
            getsockname(m_nListener, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
            return;
        m_nPort = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CScriptedSmtpServer() {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_nListener >= 0)
            close(m_nListener);
    }
    CScriptedSmtpServer(const CScriptedSmtpServer&) = delete;
    CScriptedSmtpServer& operator=(const CScriptedSmtpServer&) = delete;

    // 0 when the server could not listen.
    int GetPort() const { return m_nPort; }

    // Everything the client sent; waits (bounded) until the script has ended
    // and the client has closed.
    std::string Received() {
        if (m_thread.joinable())
            m_thread.join();
        return m_strReceived;
    }

    // Stops waiting for a client that has not come; true when one came.
    bool StopAndTellIfContacted() {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_bContacted;
    }

private:
    static constexpr auto kWaitLimit = std::chrono::seconds(10);
    static constexpr int kTickMilliseconds = 20;

    // Waits until the socket is readable; false at the limit or when asked to stop.
    bool WaitReadable(int nSocket, std::chrono::steady_clock::time_point deadline) {
        while (!m_bStop && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{nSocket, POLLIN, 0};
            if (poll(&readable, 1, kTickMilliseconds) > 0)
                return true;
        }
        return false;
    }

    // Receives what is there; false once the client has closed.
    bool ReceiveSome(int nClient) {
        char abChunk[4096];
        const ssize_t nReceived = recv(nClient, abChunk, sizeof abChunk, 0);
        if (nReceived <= 0)
            return false;
        m_strReceived.append(abChunk, static_cast<std::size_t>(nReceived));
        return true;
    }

    void Serve() {
        if (!WaitReadable(m_nListener, std::chrono::steady_clock::now() + kWaitLimit))
            return;
        const int nClient = accept4(m_nListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (nClient < 0)
            return;
        m_bContacted = true;
        bool bOpen = true;
        std::size_t nHeard = 0;
        for (const ServerStep& step : m_script) {
            if (!bOpen)
                break;
            switch (step.m_nKind) {
            case ServerStep::Kind::Say:
                bOpen = send(nClient, step.m_strText.data(), step.m_strText.size(), MSG_NOSIGNAL) ==
                        static_cast<ssize_t>(step.m_strText.size());
                break;
            case ServerStep::Kind::Hear: {
                const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
                std::size_t nFound = std::string::npos;
                while ((nFound = m_strReceived.find(step.m_strText, nHeard)) == std::string::npos &&
                       bOpen)
                    bOpen = WaitReadable(nClient, deadline) && ReceiveSome(nClient);
                if (nFound != std::string::npos)
                    nHeard = nFound + step.m_strText.size();
                break;
            }
            case ServerStep::Kind::Pause:
                std::this_thread::sleep_for(step.m_pause);
                break;
            case ServerStep::Kind::Reset: {
                const linger abort{1, 0};
                setsockopt(nClient, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                bOpen = false;
                m_bClosedByScript = true;
                break;
            }
            case ServerStep::Kind::Close:
                bOpen = false;
                m_bClosedByScript = true;
                break;
            }
        }
        // Whatever else the client says until it closes.
        const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while (!m_bClosedByScript && WaitReadable(nClient, deadline) && ReceiveSome(nClient)) {
        }
        close(nClient);
    }

    std::vector<ServerStep> m_script;
    int m_nListener = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    bool m_bClosedByScript = false;
    bool m_bContacted = false;
    std::string m_strReceived;
    std::thread m_thread;
};

} // namespace nivlor::test
