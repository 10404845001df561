#include "platform/registry.h"
#include "support/temp_registry.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nivlor {
namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(
            RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Test", KEY_ALL_ACCESS, &m_hKey, nullptr),
            ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(m_hKey); }

    static LONG SetText(HKEY hKey, const char* pszName, const std::string& strText) {
        // Stored with the terminator counted, as Win32 callers do.
        return RegSetValueEx(hKey, pszName, REG_SZ, reinterpret_cast<const BYTE*>(strText.c_str()),
                             static_cast<DWORD>(strText.size() + 1));
    }
    static std::string QueryText(HKEY hKey, const char* pszName) {
        char szData[512] = {};
        DWORD cbData = sizeof szData - 1;
        DWORD dwType = 0;
        if (RegQueryValueEx(hKey, pszName, &dwType, reinterpret_cast<BYTE*>(szData), &cbData) !=
            ERROR_SUCCESS)
            return "<missing>";
        return szData;
    }
    static std::vector<std::string> ValueNames(HKEY hKey) {
        std::vector<std::string> names;
        for (DWORD i = 0; i < 1000; ++i) {
            char szName[256];
            DWORD cchName = sizeof szName;
            const LONG lResult = RegEnumValue(hKey, i, szName, &cchName, nullptr, nullptr, nullptr);
            if (lResult != ERROR_SUCCESS)
                break;
            names.emplace_back(szName, cchName);
        }
        return names;
    }
    static std::vector<std::string> KeyNames(HKEY hKey) {
        std::vector<std::string> names;
        for (DWORD i = 0; i < 1000; ++i) {
            char szName[256];
            DWORD cchName = sizeof szName;
            if (RegEnumKeyEx(hKey, i, szName, &cchName) != ERROR_SUCCESS)
                break;
            names.emplace_back(szName, cchName);
        }
        return names;
    }

    test::TempRegistry m_registry;
    HKEY m_hKey = nullptr;
};

TEST_F(RegistryTest, TextAndNumberRoundTrip) {
    ASSERT_EQ(SetText(m_hKey, "Name", "value"), ERROR_SUCCESS);
    const DWORD dwNumber = 0x01020304;
    BYTE abNumber[4] = {0x04, 0x03, 0x02, 0x01};
    ASSERT_EQ(RegSetValueEx(m_hKey, "Number", REG_DWORD, abNumber, 4), ERROR_SUCCESS);

    char szData[16];
    DWORD cbData = sizeof szData;
    DWORD dwType = 0;
    ASSERT_EQ(RegQueryValueEx(m_hKey, "Name", &dwType, reinterpret_cast<BYTE*>(szData), &cbData),
              ERROR_SUCCESS);
    EXPECT_EQ(dwType, REG_SZ);
    EXPECT_EQ(cbData, 6u);
    EXPECT_STREQ(szData, "value");

    DWORD dwRead = 0;
    cbData = sizeof dwRead;
    ASSERT_EQ(RegQueryValueEx(m_hKey, "Number", &dwType, reinterpret_cast<BYTE*>(&dwRead), &cbData),
              ERROR_SUCCESS);
    EXPECT_EQ(dwType, REG_DWORD);
    EXPECT_EQ(cbData, 4u);
    EXPECT_EQ(dwRead, dwNumber);
}

TEST_F(RegistryTest, DeleteValueAndKey) {
    HKEY hSub = nullptr;
    ASSERT_EQ(RegCreateKeyEx(m_hKey, "Sub\\Deeper", KEY_ALL_ACCESS, &hSub, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(SetText(hSub, "x", "1"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(m_hKey, "y", "2"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(m_hKey, "y"), ERROR_SUCCESS);
    EXPECT_EQ(QueryText(m_hKey, "y"), "<missing>");
    EXPECT_EQ(RegDeleteKey(m_hKey, "Sub"), ERROR_SUCCESS);
    HKEY hGone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(m_hKey, "Sub\\Deeper", 0, KEY_READ, &hGone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(hGone, nullptr);
    EXPECT_EQ(QueryText(hSub, "x"), "<missing>");
    EXPECT_EQ(RegCloseKey(hSub), ERROR_SUCCESS);
}

} // namespace
} // namespace nivlor
