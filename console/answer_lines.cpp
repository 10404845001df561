/*
 * Splits a descriptor's bytes into lines, polling a stop descriptor alongside so that a blocked
 * read cannot delay the end. ReadLine serves buffered lines first and waits and reads only when no
 * line end is buffered. Bytes after a line stay buffered for the next call, and m_bEnded makes
 * every later call return false.
 */
#include "console/answer_lines.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace nivlor {

bool CAnswerLines::IsStopped() const {
    pollfd stop = {m_nStop, POLLIN, 0};
    return m_nStop >= 0 && poll(&stop, 1, 0) > 0;
}

bool CAnswerLines::WaitForInput() {
    for (;;) {
        pollfd aPoll[2] = {{m_nStop, POLLIN, 0}, {m_nInput, POLLIN, 0}};
        // A negative descriptor is not polled.
        const int nReady = poll(aPoll, 2, -1);
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady < 0)
            return true; // the read says what is wrong
        // Tested before the input, so the stop wins when both are ready.
        if (aPoll[0].revents != 0)
            return false;
        if (aPoll[1].revents != 0)
            return true;
    }
}

bool CAnswerLines::ReadLine(std::string& strLine) {
    // A line typed ahead answers no question asked after the stop either.
    if (!m_bEnded && IsStopped())
        m_bEnded = true;
    for (;;) {
        if (m_bEnded)
            return false;
        const std::size_t nEnd = m_strBuffered.find('\n');
        if (nEnd != std::string::npos) {
            // This line end closes an overlong line whose start was already returned, so the
            // remainder is discarded and the search goes on.
            const bool bDropped = m_bDropping;
            m_bDropping = false;
            std::string strFound = m_strBuffered.substr(0, nEnd);
            m_strBuffered.erase(0, nEnd + 1);
            if (bDropped)
                continue;
            strLine = std::move(strFound);
            return true;
        }
        // No line end is buffered here. For 10000 bytes, the first 4096 are returned and the rest
        // is thrown away, in blocks if need be, up to its line end.
        if (m_strBuffered.size() >= kMaxAnswerLineBytes) {
            const bool bDropped = m_bDropping;
            m_bDropping = true;
            std::string strFound = m_strBuffered.substr(0, kMaxAnswerLineBytes);
            m_strBuffered.clear();
            if (bDropped)
                continue;
            strLine = std::move(strFound);
            return true;
        }
        if (!WaitForInput()) {
            m_bEnded = true;
            return false;
        }
        char abChunk[512];
        const ssize_t cbRead = read(m_nInput, abChunk, sizeof abChunk);
        if (cbRead < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (cbRead <= 0) {
            m_bEnded = true;
            // The last line may lack its line end.
            if (m_strBuffered.empty() || m_bDropping)
                return false;
            strLine = std::move(m_strBuffered);
            m_strBuffered.clear();
            return true;
        }
        m_strBuffered.append(abChunk, static_cast<std::size_t>(cbRead));
    }
}

} // namespace nivlor
