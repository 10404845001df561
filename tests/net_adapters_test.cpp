/*
 * Exercises the numbered adapter subkeys of the registry: how they are listed with their
 * descriptions, how text is matched to them, how their names become bind keys and how network
 * interfaces are mirrored into them. Tests that use the registry create a TempRegistry first and
 * rely on the adapters key being absent until they add to it. AddAdapter plants subkeys as if
 * written by someone else, while ReadValue and Keys look at the result directly. The number of a
 * subkey is the link between both halves, since a stored name, a bind key and an interface lookup
 * must all lead to the same one.
 */
#include "capture/adapter_registry.h"
#include "capture/net_adapters.h"
#include "platform/win32/registry.h"
#include "settings/settings.h"
#include "support/temp_registry.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nivlor {
namespace {

// Writes an adapter subkey; a null description leaves "DriverDesc" out.
void AddAdapter(const std::string& strKey, const char* pszDescription) {
    HKEY hKey = nullptr;
    std::string strPath = std::string(kNetAdaptersKey) + "\\" + strKey;
    // A failed ASSERT_EQ returns from this helper alone and the calling test goes on, with the
    // failure recorded.
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, strPath.c_str(), KEY_ALL_ACCESS, &hKey, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating null, as REG_SZ data should. An empty description therefore
    // still writes one byte and leaves a value that exists, unlike a null one.
    if (pszDescription)
        RegSetValueEx(hKey, "DriverDesc", REG_SZ, reinterpret_cast<const BYTE*>(pszDescription),
                      static_cast<DWORD>(std::string(pszDescription).size() + 1));
    RegCloseKey(hKey);
}

// Failures come back as marker texts, so a failed comparison shows whether the key or the value
// was absent.
std::string ReadValue(const std::string& strKey, const char* pszValue) {
    HKEY hKey = nullptr;
    std::string strPath = std::string(kNetAdaptersKey) + "\\" + strKey;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, strPath.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return "<no key>";
    // The zero fill keeps the text terminated even when the stored data has no null of its own, as
    // long as it is shorter than 512 bytes.
    char szData[512] = {};
    DWORD cbData = sizeof(szData);
    LONG nResult =
        RegQueryValueEx(hKey, pszValue, nullptr, reinterpret_cast<BYTE*>(szData), &cbData);
    RegCloseKey(hKey);
    return nResult == ERROR_SUCCESS ? szData : "<no value>";
}

// Gives an empty list when the adapters key is missing, because EnumNetAdapterKeys then leaves the
// fresh vector alone.
std::vector<std::string> Keys() {
    std::vector<std::string> astrKeys;
    EnumNetAdapterKeys(astrKeys);
    return astrKeys;
}

// The subkeys are created out of order and come back ascending, with the gap at 0001 kept. An
// absent description and an empty one read the same.
TEST(NetAdapters, EntriesInRegistryOrderWithMissingDescriptions) {
    test::TempRegistry registry;
    AddAdapter("0002", "NE2000 Compatible");
    AddAdapter("0000", "3Com EtherLink III");
    AddAdapter("0003", nullptr);
    AddAdapter("0004", "");
    EXPECT_EQ(BuildAdapterEntries(),
              (std::vector<std::string>{"0000: 3Com EtherLink III", "0002: NE2000 Compatible",
                                        "0003: not found!", "0004: not found!"}));
}

// An overlong description is shortened and not treated as missing: 700 characters give 511.
TEST(NetAdapters, LongDescriptionIsCutTo511Characters) {
    test::TempRegistry registry;
    std::string strLong(700, 'x');
    AddAdapter("0000", strLong.c_str());
    EXPECT_EQ(GetAdapterDescription("0000"), std::string(511, 'x'));
}

TEST(NetAdapters, MissingKeyLeavesTheListAsItWas) {
    test::TempRegistry registry;
    // The entry already in the list tells an untouched list from a cleared one.
    std::vector<std::string> astrKeys{"kept"};
    EnumNetAdapterKeys(astrKeys);
    EXPECT_EQ(astrKeys, std::vector<std::string>{"kept"});
    EXPECT_TRUE(BuildAdapterEntries().empty());
    EXPECT_FALSE(IsKnownAdapter("0000"));

    AddAdapter("0001", "eth0 (Ethernet)");
    // With the key present the list is replaced, not appended to, so "kept" is gone.
    EnumNetAdapterKeys(astrKeys);
    EXPECT_EQ(astrKeys, std::vector<std::string>{"0001"});
}

TEST(NetAdapters, KnownAdapterComparesTheTextBeforeTheFirstColon) {
    test::TempRegistry registry;
    AddAdapter("0000", "eth0 (Ethernet)");
    AddAdapter("0002", "eth1 (Ethernet)");
    struct Case {
        const char* m_pszText;
        bool m_bKnown;
    };
    // The part before the colon must equal a whole key name. "0002:" gives "0002" and matches;
    // "0000 : eth0" gives "0000 " with its blank and does not, and "000" is only a beginning.
    const Case aCases[] = {
        {"0000: eth0 (Ethernet)", true},
        {"0000", true},
        {"0002", true},
        {"0002:", true},
        {"0000 ", false},
        {"0000 : eth0", false},
        {"0003", false},
        {"000", false},
        {"", false},
        {": 0000", false},
    };
    for (const Case& testCase : aCases)
        EXPECT_EQ(IsKnownAdapter(testCase.m_pszText), testCase.m_bKnown)
            << '"' << testCase.m_pszText << '"';
}

TEST(NetAdapters, StoredNameSelectsTheEntryItBegins) {
    test::TempRegistry registry;
    AddAdapter("0000", "first");
    AddAdapter("0002", "second");
    std::vector<std::string> astrEntries = BuildAdapterEntries();
    // The result is a position in the list, not the key number: 0002 is the second entry, hence 1.
    EXPECT_EQ(FindAdapterEntry(astrEntries, "0002"), 1);
    EXPECT_EQ(FindAdapterEntry(astrEntries, "0000"), 0);
    EXPECT_EQ(FindAdapterEntry(astrEntries, "0003"), -1);
    EXPECT_EQ(FindAdapterEntry(astrEntries, ""), -1);
    EXPECT_EQ(AdapterNameOfEntry(astrEntries[1]), "0002");
    // Without a colon there is no name to take, whereas IsKnownAdapter accepts a bare "0000".
    EXPECT_EQ(AdapterNameOfEntry("0002 second"), "");
}

TEST(NetAdapters, BindKeyIsFiveBytesZeroPadded) {
    struct Case {
        std::string m_strName;
        AdapterBindKey m_key;
    };
    // A name of five or more characters leaves no room for a zero: "0123456" keeps 0x30 to 0x34,
    // and reading it back must stop after five bytes to give "01234".
    const Case aCases[] = {
        {"0000", {0x30, 0x30, 0x30, 0x30, 0x00}},
        {"", {0, 0, 0, 0, 0}},
        {"12", {0x31, 0x32, 0, 0, 0}},
        {"0123456", {0x30, 0x31, 0x32, 0x33, 0x34}},
    };
    for (const Case& testCase : aCases) {
        EXPECT_EQ(MakeAdapterKey(testCase.m_strName), testCase.m_key) << testCase.m_strName;
        EXPECT_EQ(AdapterNameOfKey(testCase.m_key), testCase.m_strName.substr(0, 5));
    }
}

NetInterface Interface(const char* pszName, bool bUp = true, bool bLoopback = false) {
    NetInterface netInterface;
    netInterface.m_strName = pszName;
    netInterface.m_strDescription = bLoopback ? "Loopback" : "Ethernet";
    netInterface.m_bUp = bUp;
    netInterface.m_bLoopback = bLoopback;
    return netInterface;
}

TEST(AdapterRegistry, InterfacesKeepTheirNumbersAcrossRuns) {
    test::TempRegistry registry;
    // A subkey the mirror did not write keeps its number too.
    AddAdapter("0001", "Dial-Up Adapter");

    // Number 0001 is taken, so lo gets 0000 and eth0 skips on to 0002.
    ASSERT_TRUE(MirrorNetInterfaces({Interface("lo", true, true), Interface("eth0")}));
    EXPECT_EQ(Keys(), (std::vector<std::string>{"0000", "0001", "0002"}));
    EXPECT_EQ(ReadValue("0000", "DriverDesc"), "lo (Loopback)");
    EXPECT_EQ(ReadValue("0000", "InterfaceName"), "lo");
    EXPECT_EQ(ReadValue("0002", "DriverDesc"), "eth0 (Ethernet)");
    EXPECT_EQ(ReadValue("0001", "DriverDesc"), "Dial-Up Adapter");

    // Next run: eth0 listed first, lo gone, a new interface.
    ASSERT_TRUE(MirrorNetInterfaces({Interface("eth0"), Interface("wlan0")}));
    // The match goes by interface name, not by place in the list. The subkey of lo stays although
    // lo is gone, so wlan0 gets 0003 instead of reusing 0000.
    EXPECT_EQ(ReadValue("0002", "InterfaceName"), "eth0");
    EXPECT_EQ(ReadValue("0003", "InterfaceName"), "wlan0");
    EXPECT_EQ(ReadValue("0000", "InterfaceName"), "lo");

    // Once more with nothing new: nothing moves.
    ASSERT_TRUE(MirrorNetInterfaces({Interface("wlan0"), Interface("eth0"), Interface("lo")}));
    EXPECT_EQ(Keys(), (std::vector<std::string>{"0000", "0001", "0002", "0003"}));
    EXPECT_EQ(FindAdapterOfInterface("lo"), "0000");
    EXPECT_EQ(FindAdapterOfInterface("eth0"), "0002");
    EXPECT_EQ(FindAdapterOfInterface("wlan0"), "0003");
    EXPECT_EQ(FindAdapterOfInterface("eth9"), "");
}

TEST(AdapterRegistry, BindKeyResolvesToTheInterface) {
    test::TempRegistry registry;
    AddAdapter("0001", "Dial-Up Adapter");
    ASSERT_TRUE(MirrorNetInterfaces({Interface("eth0")}));
    EXPECT_EQ(ResolveAdapterInterface(MakeAdapterKey("0000")), "eth0");
    // Subkey 0001 exists but carries no interface name, and 0005 does not exist; both resolve to
    // nothing.
    EXPECT_EQ(ResolveAdapterInterface(MakeAdapterKey("0001")), "");
    EXPECT_EQ(ResolveAdapterInterface(MakeAdapterKey("0005")), "");
    EXPECT_EQ(ResolveAdapterInterface(MakeAdapterKey("")), "");
}

TEST(AdapterRegistry, MirrorsTheMachinesInterfaces) {
    test::TempRegistry registry;
    std::vector<NetInterface> aInterfaces = ListNetInterfaces();
    // With no interface the loop below would check nothing and still pass.
    ASSERT_FALSE(aInterfaces.empty());
    ASSERT_TRUE(MirrorNetInterfaces());
    for (const NetInterface& netInterface : aInterfaces) {
        std::string strKey = FindAdapterOfInterface(netInterface.m_strName);
        ASSERT_FALSE(strKey.empty()) << netInterface.m_strName;
        EXPECT_TRUE(IsKnownAdapter(strKey + ": x"));
        EXPECT_EQ(GetAdapterDescription(strKey),
                  netInterface.m_strName + " (" + netInterface.m_strDescription + ")");
        EXPECT_TRUE(NetInterfaceExists(netInterface.m_strName));
    }
    EXPECT_FALSE(NetInterfaceExists("nivlor-none0"));
    EXPECT_FALSE(NetInterfaceExists(""));
}

TEST(AdapterRegistry, DefaultInterfaceIsTheFirstUpNonLoopback) {
    // lo is loopback and eth0 is down, so eth1 is chosen; eth2 qualifies too but comes later.
    EXPECT_EQ(ChooseDefaultInterface({Interface("lo", true, true), Interface("eth0", false),
                                      Interface("eth1"), Interface("eth2")}),
              "eth1");
    EXPECT_EQ(ChooseDefaultInterface({Interface("lo", true, true)}), "");
}

} // namespace
} // namespace nivlor
