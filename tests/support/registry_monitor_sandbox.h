// A registry of the test's own with a watch list, a Windows directory for
// win.ini and system.ini, and a work folder (the current directory) holding
// a BO2K.SIG that names files starting "BO2KS...ERVER". The registry can be
// changed by another process through nivlor-reg.
#pragma once

#include "disinfect/signature_format.h"
#include "inspect/registry_snapshot.h"
#include "platform/registry_key.h"
#include "settings/settings.h"
#include "support/child_process.h"
#include "support/temp_registry.h"
#include "support/test_host.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nivlor::test {

class RegistryMonitorSandbox : public ::testing::Test {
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
        g_nLocations = 0;
    }

    // One value of the watch list.
    static void Watch(const std::string& strNameAndKind, const std::string& strData) {
        CRegKeyHandle key;
        ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kRegistryMonitorKey, KEY_ALL_ACCESS),
                  ERROR_SUCCESS);
        SetString(key.Get(), strNameAndKind, strData);
    }
    static void SetString(HKEY hKey, const std::string& strName, const std::string& strData) {
        ASSERT_EQ(RegSetValueEx(hKey, strName.c_str(), REG_SZ,
                                reinterpret_cast<const BYTE*>(strData.c_str()),
                                static_cast<DWORD>(strData.size() + 1)),
                  ERROR_SUCCESS);
    }
    static void CreateKey(const std::string& strPath, CRegKeyHandle& key) {
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, strPath, KEY_ALL_ACCESS), ERROR_SUCCESS);
    }
    // nivlor-reg run as a process of its own on the test's registry.
    static void RunReg(std::vector<std::string> astrArgs) {
        astrArgs.insert(astrArgs.begin(), "nivlor-reg");
        CChildProcess child;
        ASSERT_TRUE(child.Start(std::string(NIVLOR_BINARY_DIR) + "/tools/nivlor-reg", astrArgs));
        ASSERT_TRUE(child.EndedWithStatus(0)) << astrArgs[1] << " " << astrArgs[2];
    }
    // A file whose first bytes BO2K.SIG matches.
    std::filesystem::path Infected(const std::string& strName) const {
        const std::filesystem::path path = m_root / strName;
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
