// Any bytes as a package's file list, searched for the paths its first lines
// name: each key found is one that a whole line of the list names, in its
// /usr form or under a merged folder.
#include "platform/services/dpkg_database.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kKeyLines = 4;

bool NamesLine(std::string_view svList, const std::string& strLine) {
    const std::string strText = "\n" + std::string(svList) + "\n";
    return strText.find("\n" + strLine + "\n") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    std::string_view svText(reinterpret_cast<const char*>(pbData), cbData);
    std::vector<std::string> astrKeys;
    while (astrKeys.size() < kKeyLines && !svText.empty()) {
        const std::size_t nEnd = svText.find('\n');
        astrKeys.emplace_back(svText.substr(0, nEnd));
        svText.remove_prefix(nEnd == std::string_view::npos ? svText.size() : nEnd + 1);
    }
    const std::vector<std::string> astrMergedFolders = {"/bin", "/lib"};
    const nivlor::CListedPathSearch search(astrKeys, astrMergedFolders);
    std::vector<std::size_t> anFound;
    search.FindKeysIn(svText, anFound);
    for (std::size_t nKey : anFound) {
        if (nKey >= astrKeys.size() || astrKeys[nKey].empty())
            std::abort();
        const std::string& strKey = astrKeys[nKey];
        if (!NamesLine(svText, strKey) &&
            !(strKey.size() > 4 && NamesLine(svText, strKey.substr(4))))
            std::abort();
    }
    return 0;
}
