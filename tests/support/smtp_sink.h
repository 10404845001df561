// A real SMTP server for tests: Debian's python3-aiosmtpd running
// smtp_sink.py beside this file, which takes every message and writes it to a
// folder. Start it inside the test's own network (it listens on 127.0.0.1).
#pragma once

#include "support/text_file.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nivlor::test {

// Debian's own interpreter, the one python3-aiosmtpd is installed for.
inline constexpr const char* kSystemPython = "/usr/bin/python3";

struct ReceivedMail {
    std::string m_strSender;
    std::vector<std::string> m_astrRecipients;
    // The data as the client sent it, dot transparency undone.
    std::string m_strData;
};

class CSmtpSink {
public:
    CSmtpSink() = default;
    ~CSmtpSink() {
        Stop();
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }
    CSmtpSink(const CSmtpSink&) = delete;
    CSmtpSink& operator=(const CSmtpSink&) = delete;

    // Listens on 127.0.0.1:nPort and keeps the messages in a folder of its
    // own. False with the reason when it did not come up.
    bool Start(int nPort, std::string& strWhy) {
        std::string strFolder =
            (std::filesystem::temp_directory_path() / "nivlor-smtp-XXXXXX").string();
        if (!mkdtemp(strFolder.data())) {
            strWhy = "no folder for the messages";
            return false;
        }
        m_folder = strFolder;
        int anPipe[2];
        if (pipe(anPipe) != 0) {
            strWhy = "no pipe";
            return false;
        }
        const std::string strScript = NIVLOR_SOURCE_DIR "/tests/support/smtp_sink.py";
        const std::string strPort = std::to_string(nPort);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(anPipe[1], 1);
            close(anPipe[0]);
            close(anPipe[1]);
            execl(kSystemPython, kSystemPython, strScript.c_str(), "127.0.0.1", strPort.c_str(),
                  strFolder.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(anPipe[1]);
        std::string strOutput;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (strOutput.find("ready\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd readable{anPipe[0], POLLIN, 0};
            if (poll(&readable, 1, 50) <= 0)
                continue;
            char abChunk[256];
            const ssize_t nRead = read(anPipe[0], abChunk, sizeof abChunk);
            if (nRead <= 0)
                break;
            strOutput.append(abChunk, static_cast<std::size_t>(nRead));
        }
        close(anPipe[0]);
        if (strOutput.find("ready\n") != std::string::npos)
            return true;
        strWhy = std::string(kSystemPython) + " " + strScript +
                 " did not come up (is python3-aiosmtpd installed? see tools/deps.sh)";
        Stop();
        return false;
    }

    // The messages taken so far, in the order they came.
    std::vector<ReceivedMail> Mails() const {
        std::vector<std::filesystem::path> aEnvelopes;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder))
            if (entry.path().extension() == ".envelope")
                aEnvelopes.push_back(entry.path());
        std::sort(aEnvelopes.begin(), aEnvelopes.end());
        std::vector<ReceivedMail> aMails;
        for (const std::filesystem::path& envelope : aEnvelopes) {
            ReceivedMail mail;
            std::vector<std::string> astrAddresses = ReadLines(envelope);
            if (!astrAddresses.empty()) {
                mail.m_strSender = astrAddresses.front();
                mail.m_astrRecipients.assign(astrAddresses.begin() + 1, astrAddresses.end());
            }
            std::filesystem::path data = envelope;
            mail.m_strData = ReadWholeFile(data.replace_extension(".data"));
            aMails.push_back(std::move(mail));
        }
        return aMails;
    }

private:
    void Stop() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int nStatus = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(m_pid, &nStatus, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &nStatus, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_pid = -1;
    }

    std::filesystem::path m_folder;
    pid_t m_pid = -1;
};

} // namespace nivlor::test
