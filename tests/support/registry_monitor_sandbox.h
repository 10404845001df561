// The Back Orifice 2000 check's sandbox with a watch list, win.ini and
// system.ini in its Windows directory, and a registry that another process
// can change through nivlor-reg.
#pragma once

#include "inspect/registry_snapshot.h"
#include "platform/win32/registry_key.h"
#include "settings/settings.h"
#include "support/bo2k_check_sandbox.h"
#include "support/nivlor_reg.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace nivlor::test {

// The watcher's two questions, as the user reads them.
inline std::string NewQuestion(const std::string& strLocation, const std::string& strName,
                               const std::string& strData) {
    return "New record in registry found:\n\nKey:              " + strLocation +
           "\nValue name: " + strName + "\nValue data:   " + strData +
           "\n\nDo you allow this changes?";
}

inline std::string ChangedQuestion(const std::string& strLocation, const std::string& strName,
                                   const std::string& strNew, const std::string& strOld) {
    return "Record in registry is changed:\n\nNew record...\nKey:              " + strLocation +
           "\nValue name: " + strName + "\nValue data:   " + strNew +
           "\n\nOld record...\nKey:              " + strLocation + "\nValue name: " + strName +
           "\nValue data:   " + strOld + "\n\nDo you allow this changes?";
}

class RegistryMonitorSandbox : public Bo2kCheckSandbox {
protected:
    void TearDown() override {
        Bo2kCheckSandbox::TearDown();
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
    // The watcher's questions asked so far (the Yes/No boxes), in order.
    std::vector<std::string> Questions() const {
        std::vector<std::string> astrTexts;
        for (const ShownMessage& shown : m_prompts.Shown())
            if (shown.m_nButtons == MessageButtons::YesNo)
                astrTexts.push_back(shown.m_strText);
        return astrTexts;
    }
    // nivlor-reg run as a process of its own on the test's registry.
    static void RunReg(std::vector<std::string> astrArgs) { RunNivlorReg(std::move(astrArgs)); }
};

} // namespace nivlor::test
