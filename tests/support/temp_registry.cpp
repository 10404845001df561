/*
 * Makes a private temporary folder, opens the registry store on a database in it, and on
 * destruction closes the store before deleting the folder.
 */
#include "support/temp_registry.h"

#include "platform/win32/registry.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace nivlor::test {

TempRegistry::TempRegistry() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nivlor-test-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, so from here pattern holds the real
    // folder name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_strFolder = pattern;
    m_strDatabase = m_strFolder + "/registry.db";
    setenv("NIVLOR_REGISTRY", m_strDatabase.c_str(), 1);
    if (OpenRegistryStore(m_strDatabase) != ERROR_SUCCESS)
        throw std::runtime_error("cannot open the test registry");
}

TempRegistry::~TempRegistry() {
    CloseRegistryStore();
    std::error_code ignored;
    std::filesystem::remove_all(m_strFolder, ignored);
}

} // namespace nivlor::test
