// Any bytes as a signature file: the reader takes at most the records asked
// for, only whole ones, and what the writer makes of them reads back the same.
#include "disinfect/signature_format.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    using namespace nivlor;
    const std::string_view svFile(reinterpret_cast<const char*>(pbData), cbData);
    // The last byte chooses the reader's limit, so the cut at it is reached too.
    const std::size_t nMax = cbData > 0 ? pbData[cbData - 1] % 64 : 49;
    SignatureFileContents contents;
    if (!ParseSignatureFile(svFile, nMax, contents)) {
        if (cbData >= kCountSize)
            std::abort();
        return 0;
    }
    const std::size_t nRecords = contents.m_aRecords.size();
    if (nRecords > nMax || kCountSize + nRecords * kRecordSize > cbData ||
        (contents.m_nCount <= 0 && nRecords != 0))
        std::abort();
    SignatureFileContents back;
    if (!ParseSignatureFile(FormatSignatureFile(contents.m_aRecords), nMax, back) ||
        back.m_aRecords != contents.m_aRecords || back.m_bTruncated)
        std::abort();
    return 0;
}
