/*
 * Gathers one server reply from receives of any size. The caller fills the space the reader offers
 * and reports the count to Take, which cuts the buffer into lines, hands each to EndLine and keeps
 * the unfinished remainder for the next call. EndLine decides from a line's first four characters
 * whether the reply goes on or is complete.
 */
#include "report/smtp_reply_reader.h"

#include <algorithm>
#include <cstring>

namespace nivlor {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// A line's code and the character after it.
constexpr std::size_t kHeadLength = 4;

bool BeginsWithCode(std::string_view line) {
    return line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3,
                                           [](char ch) { return ch >= '0' && ch <= '9'; });
}

int CodeOf(std::string_view line) {
    if (!BeginsWithCode(line))
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// "250-" announces another line; "250 ", a bare "250" or a line without a code ends the reply.
bool AnnouncesAnotherLine(std::string_view line) {
    return BeginsWithCode(line) && line.size() >= kHeadLength && line[3] == '-';
}

} // namespace

bool CSmtpReplyReader::Take(std::size_t nBytes) {
    if (m_bComplete)
        return true;
    m_nHeld += std::min(nBytes, kMaxText - m_nHeld);
    const std::string_view held(m_abBuffer, m_nHeld);
    std::size_t nLineStart = 0;
    while (!m_bComplete) {
        const std::size_t nEnd = held.find(kLineEnd, nLineStart);
        if (nEnd == std::string_view::npos)
            break;
        EndLine(held.substr(nLineStart, nEnd - nLineStart));
        nLineStart = nEnd + kLineEnd.size();
    }
    // Whatever followed the last line is discarded here, and later calls change nothing.
    if (m_bComplete) {
        m_nHeld = 0;
        return true;
    }
    // The unfinished line moves to the head of the buffer.
    m_nHeld -= nLineStart;
    std::memmove(m_abBuffer, m_abBuffer + nLineStart, m_nHeld);
    // 999 bytes without a line end: the text is kept once, then the buffer is emptied to make
    // room. With a CR last, 998 bytes go and the CR moves to the front, where a following LF can
    // still complete the pair.
    if (m_nHeld == kMaxText) {
        // A CR at the end may be the first half of the line end: it stays.
        const std::size_t nFull = m_abBuffer[m_nHeld - 1] == '\r' ? m_nHeld - 1 : m_nHeld;
        if (!m_bDroppingRest) {
            const std::string_view kept(m_abBuffer, nFull);
            m_strHead = kept.substr(0, kHeadLength);
            KeepLineText(kept);
            m_bDroppingRest = true;
        }
        std::memmove(m_abBuffer, m_abBuffer + nFull, m_nHeld - nFull);
        m_nHeld -= nFull;
    }
    return false;
}

void CSmtpReplyReader::EndLine(std::string_view line) {
    std::string strHead;
    // The start of an overflowed line has left the buffer, so its code comes from m_strHead.
    if (m_bDroppingRest) {
        strHead = m_strHead;
        m_bDroppingRest = false;
    } else {
        strHead = line.substr(0, kHeadLength);
        KeepLineText(line);
    }
    if (AnnouncesAnotherLine(strHead))
        return;
    m_nCode = CodeOf(strHead);
    m_bComplete = true;
}

void CSmtpReplyReader::KeepLineText(std::string_view text) {
    // Lines are counted because an empty first line still needs a separator after it.
    std::string strLine(m_nLinesKept++ > 0 ? kLineEnd : "");
    strLine.append(text);
    const std::size_t nRoom = kMaxText - std::min(kMaxText, m_strText.size());
    m_strText.append(strLine, 0, nRoom);
}

std::string CSmtpReplyReader::GetText() const {
    std::string strText = m_strText;
    // While the rest of a line is being dropped, its kept part is already in m_strText.
    if (!m_bDroppingRest && m_nHeld > 0) {
        if (m_nLinesKept > 0)
            strText += kLineEnd;
        strText.append(m_abBuffer, m_nHeld);
    }
    if (strText.size() > kMaxText)
        strText.resize(kMaxText);
    return strText;
}

} // namespace nivlor
