// Any bytes as a Windows program file, or (first byte odd) as the version
// resource inside a well-formed one, so that the resource's own parser is
// reached without the fuzzer having to find valid headers first: the reader
// stays inside the bytes and gives at most what a 64 KiB resource can hold.
#include "platform/win32/pe_image.h"
#include "tests/support/pe_file_builder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    if (cbData == 0)
        return 0;
    nivlor::test::PeBytes abImage(pbData + 1, pbData + cbData);
    if (pbData[0] & 1)
        abImage = nivlor::test::PeImage(&abImage);
    nivlor::PeByteReader fnRead = [&abImage](std::uint64_t nOffset, std::size_t cbCount,
                                             nivlor::BYTE* pbBuffer) {
        if (nOffset > abImage.size() || cbCount > abImage.size() - nOffset)
            return false;
        std::memcpy(pbBuffer, abImage.data() + nOffset, cbCount);
        return true;
    };
    nivlor::PeImageInfo info;
    if (!nivlor::ParsePeImage(fnRead, info)) {
        if (info.m_bHasVersionResource || !info.m_aStrings.empty() || (pbData[0] & 1))
            std::abort();
        return 0;
    }
    std::size_t cbStrings = 0;
    for (const auto& [strName, strValue] : info.m_aStrings)
        cbStrings += strName.size() + strValue.size();
    // UTF-8 takes at most three bytes for each two of UTF-16.
    if ((!info.m_bHasVersionResource && !info.m_aStrings.empty()) || cbStrings > 0x10000 * 3 / 2)
        std::abort();
    return 0;
}
