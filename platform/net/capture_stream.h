// The program's reader of the capture helper's two channels
// (capture_stream_format.h): bytes read from the channel go into its
// buffer, whole messages come out. It takes only the messages its channel
// carries, each with a length that message may have; anything else makes
// the stream Malformed, and it stays so.
#pragma once

#include "platform/net/capture_stream_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace nivlor {

enum class CaptureChannel {
    Frames,  // frames only
    Control, // ready, failure, counts, the answer to promiscuous mode
};

struct CaptureStreamMessage {
    std::uint8_t m_nType = 0;
    const std::uint8_t* m_pPayload = nullptr; // valid until the next FreeSpace
    std::uint32_t m_nLength = 0;
};

class CCaptureStreamReader {
public:
    enum class Next {
        Message,   // a whole message was taken
        NeedMore,  // the buffer holds no whole message
        Malformed, // the stream cannot be read on
    };

    // nCapacity bytes of buffer; it must hold the longest message of the channel.
    CCaptureStreamReader(CaptureChannel nChannel, std::size_t nCapacity);
    CCaptureStreamReader(const CCaptureStreamReader&) = delete;
    CCaptureStreamReader& operator=(const CCaptureStreamReader&) = delete;

    // Where the next bytes read go: never empty while a message is incomplete
    // (what has been taken is moved out of the way first).
    std::span<std::uint8_t> FreeSpace();
    // nBytes were written at the start of FreeSpace.
    void Commit(std::size_t nBytes);
    Next Take(CaptureStreamMessage& message);
    // Bytes held that are not a whole message yet.
    std::size_t Buffered() const { return m_nEnd - m_nStart; }

    // Whether a message of the channel may have this type and length.
    static bool IsWellFormed(CaptureChannel nChannel, std::uint8_t nType, std::uint32_t nLength);

private:
    CaptureChannel m_nChannel;
    std::unique_ptr<std::uint8_t[]> m_pBuffer;
    std::size_t m_nCapacity;
    std::size_t m_nStart = 0;
    std::size_t m_nEnd = 0;
    bool m_bMalformed = false;
};

} // namespace nivlor
