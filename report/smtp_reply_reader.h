// One SMTP reply gathered from the bytes a server sends, however the
// receives split them. The bytes are received straight into the reader's
// buffer of 1,000 bytes, terminator included, which is never overrun. A
// reply is complete at the line end (CR LF) of its last line; a line whose
// code is followed by "-" announces another. A line longer than the buffer
// keeps the 999 characters the buffer held; the rest of it, up to its line
// end, is read and dropped, so the next reply starts in step. Bytes after the
// end of the reply are dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nivlor {

class CSmtpReplyReader {
public:
    static constexpr std::size_t kBufferSize = 1000;
    static constexpr std::size_t kMaxText = kBufferSize - 1;

    // Where the next received bytes go and how many fit there: never none
    // while the reply is not complete.
    char* GetSpace() { return m_abBuffer + m_nHeld; }
    std::size_t GetSpaceSize() const { return m_bComplete ? 0 : kMaxText - m_nHeld; }
    // Takes the nBytes just received into the space (at most GetSpaceSize()).
    // True once the reply is complete.
    bool Take(std::size_t nBytes);

    bool IsComplete() const { return m_bComplete; }
    // What has been received so far: the reply's lines joined by CR LF,
    // without the last line end, at most kMaxText characters.
    std::string GetText() const;
    // The code of the complete reply's last line; 0 when that line does not
    // begin with three decimal digits, or the reply is not complete.
    int GetCode() const { return m_nCode; }

private:
    void EndLine(std::string_view line);
    void KeepLineText(std::string_view text);

    char m_abBuffer[kBufferSize] = {};
    // Bytes of the unfinished line at the head of the buffer.
    std::size_t m_nHeld = 0;
    // The lines ended so far, and the kept part of a line that overflowed.
    std::string m_strText;
    int m_nLinesKept = 0;
    // The line in the buffer overflowed: its first characters are in
    // m_strHead, and the rest is dropped up to its line end.
    bool m_bDroppingRest = false;
    std::string m_strHead;
    bool m_bComplete = false;
    int m_nCode = 0;
};

} // namespace nivlor
