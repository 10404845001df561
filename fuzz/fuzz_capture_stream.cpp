// Feeds arbitrary bytes, as the capture helper's two channels might carry
// them, to the program's reader of that stream, in reads of a size the
// input chooses: it must never read past its buffer, hand out a message its
// channel does not carry or of a length that message cannot have, or offer
// no room while a message is incomplete.
#include "platform/net/capture_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize < 2)
        return 0;
    using nivlor::CCaptureStreamReader;
    const nivlor::CaptureChannel nChannel =
        pData[0] & 1 ? nivlor::CaptureChannel::Control : nivlor::CaptureChannel::Frames;
    // The second byte sets the size of the reads, 1 to 256 bytes; the buffer is small,
    // so that moving what is held to its start is taken often.
    const std::size_t nRead = std::size_t{pData[1]} + 1;
    CCaptureStreamReader reader(nChannel, 0);
    std::size_t nAt = 2;
    bool bMalformed = false;
    while (nAt < nSize && !bMalformed) {
        std::span<std::uint8_t> room = reader.FreeSpace();
        if (room.empty())
            std::abort();
        const std::size_t nPiece = std::min({room.size(), nRead, nSize - nAt});
        std::memcpy(room.data(), pData + nAt, nPiece);
        reader.Commit(nPiece);
        nAt += nPiece;
        nivlor::CaptureStreamMessage message;
        CCaptureStreamReader::Next nNext;
        while ((nNext = reader.Take(message)) == CCaptureStreamReader::Next::Message) {
            if (!CCaptureStreamReader::IsWellFormed(nChannel, message.m_nType, message.m_nLength))
                std::abort();
            // Every payload byte is read, as the device copies it out.
            volatile std::uint8_t nSum = 0;
            for (std::uint32_t i = 0; i < message.m_nLength; ++i)
                nSum = static_cast<std::uint8_t>(nSum + message.m_pPayload[i]);
        }
        bMalformed = nNext == CCaptureStreamReader::Next::Malformed;
    }
    return 0;
}
