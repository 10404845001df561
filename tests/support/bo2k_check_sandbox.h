// A registry of the test's own, a Windows directory, and a work folder (the
// current directory) holding a BO2K.SIG that names files whose first bytes
// are "BO2KS" and whose bytes 8 to 12 are "ERVER".
#pragma once

#include "disinfect/signature_format.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace nivlor::test {

class Bo2kCheckSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = m_registry.Folder();
        m_work = m_root / "work";
        m_windows = m_root / "windows";
        std::filesystem::create_directories(m_work);
        std::filesystem::create_directories(m_windows);
        m_oldFolder = std::filesystem::current_path();
        std::filesystem::current_path(m_work);
        setenv("NIVLOR_WINDIR", m_windows.c_str(), 1);
        SignatureRecord record;
        record.m_nKind = kKindBackOrifice2000;
        record.m_abFirstPattern = {'B', 'O', '2', 'K', 'S'};
        record.m_abSecondPattern = {'E', 'R', 'V', 'E', 'R'};
        record.m_nFirstOffset = 0;
        record.m_nSecondOffset = 8;
        std::ofstream(m_work / "BO2K.SIG", std::ios::binary) << FormatSignatureFile({record});
    }
    void TearDown() override {
        unsetenv("NIVLOR_WINDIR");
        std::filesystem::current_path(m_oldFolder);
    }

    // A file that BO2K.SIG matches.
    std::filesystem::path Infected(const std::string& strName) const {
        const std::filesystem::path path = m_root / strName;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << "BO2KS...ERVER....";
        return path;
    }

    TempRegistry m_registry;
    CScriptedPrompts m_prompts;
    std::filesystem::path m_root, m_work, m_windows;

private:
    std::filesystem::path m_oldFolder;
};

} // namespace nivlor::test
