// Any bytes as dpkg's status file: every package has a name, and no field
// holds more than its one line.
#include "platform/services/dpkg_database.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pbData, std::size_t cbData) {
    const std::string_view svText(reinterpret_cast<const char*>(pbData), cbData);
    for (const nivlor::DpkgPackage& package : nivlor::ParseDpkgStatus(svText)) {
        if (package.m_strName.empty())
            std::abort();
        for (const std::string* pField :
             {&package.m_strName, &package.m_strArchitecture, &package.m_strVersion,
              &package.m_strMaintainer, &package.m_strDescription})
            if (pField->find('\n') != std::string::npos || pField->size() > cbData)
                std::abort();
    }
    return 0;
}
