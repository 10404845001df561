// Feeds arbitrary server output to the SMTP reply reader, split into
// receives as a network might split it: the reader must never write past its
// buffer, keep more text than it promises, or offer no room before the reply
// is complete.
#include "report/smtp_reply_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize == 0)
        return 0;
    // The first byte sets the size of the receives, 1 to 256 bytes.
    const std::size_t nReceive = std::size_t{pData[0]} + 1;
    nivlor::CSmtpReplyReader reader;
    std::size_t nAt = 1;
    while (nAt < nSize && !reader.IsComplete()) {
        const std::size_t nSpace = reader.GetSpaceSize();
        if (nSpace == 0)
            std::abort();
        const std::size_t nPiece = std::min({nSpace, nReceive, nSize - nAt});
        std::memcpy(reader.GetSpace(), pData + nAt, nPiece);
        reader.Take(nPiece);
        nAt += nPiece;
    }
    const int nCode = reader.GetCode();
    if (reader.GetText().size() > nivlor::CSmtpReplyReader::kMaxText ||
        (nCode != 0 && (nCode < 0 || nCode > 999)) || (!reader.IsComplete() && nCode != 0))
        std::abort();
    return 0;
}
