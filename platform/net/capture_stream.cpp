/*
 * Cuts the byte stream of one helper channel into messages, using a single fixed buffer. The
 * caller writes into the span from FreeSpace, reports the count to Commit, then calls Take until
 * it needs more. Unread bytes lie between m_nStart and m_nEnd, with m_nStart <= m_nEnd <=
 * m_nCapacity. A payload points into the buffer, so it must be used before the next FreeSpace.
 */
#include "platform/net/capture_stream.h"

#include <algorithm>
#include <cstring>

namespace nivlor {

using namespace capture_stream;

namespace {

// The longest message of the channel fits in any buffer.
std::size_t CapacityFor(CaptureChannel nChannel, std::size_t nWanted) {
    const std::size_t nLongest =
        sizeof(MessageHeader) + (nChannel == CaptureChannel::Frames
                                     ? kMaxFrameLength
                                     : sizeof(FailurePayload) + kMaxFailureText);
    return std::max(nWanted, nLongest);
}

} // namespace

CCaptureStreamReader::CCaptureStreamReader(CaptureChannel nChannel, std::size_t nCapacity)
    : m_nChannel(nChannel), m_pBuffer(new std::uint8_t[CapacityFor(nChannel, nCapacity)]),
      m_nCapacity(CapacityFor(nChannel, nCapacity)) {}

bool CCaptureStreamReader::IsWellFormed(CaptureChannel nChannel, std::uint8_t nType,
                                        std::uint32_t nLength) {
    // Frames and control messages are never mixed: the frame channel accepts a single type, up to
    // the length the buffer is sized for.
    if (nChannel == CaptureChannel::Frames)
        return nType == kFrame && nLength <= kMaxFrameLength;
    switch (nType) {
    case kReady:
        return nLength == 0;
    case kFailure:
        return nLength >= sizeof(FailurePayload) &&
               nLength <= sizeof(FailurePayload) + kMaxFailureText;
    case kCounts:
        return nLength == sizeof(CountsPayload);
    case kPromiscuousDone:
        return nLength == sizeof(ResultPayload);
    default:
        return false;
    }
}

std::span<std::uint8_t> CCaptureStreamReader::FreeSpace() {
    // The bytes taken already are moved out of the way once less than half
    // the room is left after those held (always so when they reach the end),
    // so an incomplete message always finds room.
    if (m_nStart == m_nEnd) {
        m_nStart = m_nEnd = 0;
    } else if (m_nStart > 0 && m_nCapacity - m_nEnd < m_nCapacity / 2) {
        // With a capacity of 2000, start 1500 and end 1700, 300 bytes are free, under 1000; the
        // 200 held move to the front and 1800 become free.
        std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_nStart, m_nEnd - m_nStart);
        m_nEnd -= m_nStart;
        m_nStart = 0;
    }
    return {m_pBuffer.get() + m_nEnd, m_nCapacity - m_nEnd};
}

void CCaptureStreamReader::Commit(std::size_t nBytes) {
    // Clamped so that m_nEnd cannot pass the end of the buffer.
    m_nEnd += std::min(nBytes, m_nCapacity - m_nEnd);
}

CCaptureStreamReader::Next CCaptureStreamReader::Take(CaptureStreamMessage& message) {
    if (m_bMalformed)
        return Next::Malformed;
    if (m_nEnd - m_nStart < sizeof(MessageHeader))
        return Next::NeedMore;
    MessageHeader header;
    // Copied out because a message may start at any offset, aligned or not.
    std::memcpy(&header, m_pBuffer.get() + m_nStart, sizeof header);
    // Checked before the payload is awaited, so a length that could never fit is refused at once.
    if (!IsWellFormed(m_nChannel, header.m_nType, header.m_nLength) || header.m_abReserved[0] ||
        header.m_abReserved[1] || header.m_abReserved[2]) {
        // Permanent, since after a bad header the start of the next message is unknown.
        m_bMalformed = true;
        return Next::Malformed;
    }
    if (m_nEnd - m_nStart < sizeof header + header.m_nLength)
        return Next::NeedMore;
    message.m_nType = header.m_nType;
    message.m_pPayload = m_pBuffer.get() + m_nStart + sizeof header;
    message.m_nLength = header.m_nLength;
    m_nStart += sizeof header + header.m_nLength;
    return Next::Message;
}

} // namespace nivlor
