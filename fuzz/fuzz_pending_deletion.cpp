// Any bytes as the value of a kept deletion: what parses is two decimal
// numbers, and writes back as the very same text.
#include "disinfect/pending_deletions.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    using namespace nivlor;
    const std::string_view svText(reinterpret_cast<const char*>(pbData), cbData);
    FileIdentity file;
    if (!ParseFileIdentity(svText, file))
        return 0;
    if (FormatFileIdentity(file) != svText) {
        // Leading zeros parse; the text written has none, and reads back the same.
        FileIdentity again;
        if (!ParseFileIdentity(FormatFileIdentity(file), again) || !(again == file))
            std::abort();
    }
    for (char c : svText)
        if (c != ' ' && (c < '0' || c > '9'))
            std::abort();
    return 0;
}
