// A second process for the registry tests: writes into a registry database
// that the test process shares with it.
//
//   registry_writer DB burst PREFIX COUNT   waits for a byte on stdin, then
//       writes COUNT values PREFIX-i = "PREFIX-i" under HKCU\Shared, one
//       write each; prints "done" or "fail N".
//   registry_writer DB pairs LIMIT          up to LIMIT transactions, each
//       writing Pair-i\A and Pair-i\B (both 64 KiB, filled with i) and the
//       value Last = i; prints i after each commit. The test kills it midway.
//   registry_writer DB readonly             drops to an unprivileged user and
//       prints the results of one read and four writes.
#include "platform/win32/registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace nivlor;

namespace {

constexpr DWORD kPairBytes = 64 * 1024;

LONG SetText(HKEY hKey, const std::string& strName, const std::string& strText) {
    return RegSetValueEx(hKey, strName.c_str(), REG_SZ,
                         reinterpret_cast<const BYTE*>(strText.c_str()),
                         static_cast<DWORD>(strText.size() + 1));
}

int Burst(const std::string& strPrefix, int nCount) {
    HKEY hKey = nullptr;
    LONG lResult = RegCreateKeyEx(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS, &hKey, nullptr);
    if (lResult != ERROR_SUCCESS) {
        std::printf("fail %d\n", lResult);
        return 1;
    }
    char cGo = 0;
    if (read(STDIN_FILENO, &cGo, 1) != 1)
        return 1;
    for (int i = 0; i < nCount; ++i) {
        const std::string strName = strPrefix + "-" + std::to_string(i);
        lResult = SetText(hKey, strName, strName);
        if (lResult != ERROR_SUCCESS) {
            std::printf("fail %d\n", lResult);
            return 1;
        }
    }
    RegCloseKey(hKey);
    std::printf("done\n");
    return 0;
}

int Pairs(long nLimit) {
    HKEY hKey = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Pairs", KEY_ALL_ACCESS, &hKey, nullptr) != ERROR_SUCCESS)
        return 1;
    std::vector<BYTE> abData(kPairBytes);
    for (long i = 0; i < nLimit; ++i) {
        for (BYTE& b : abData)
            b = static_cast<BYTE>(i);
        const std::string strPair = "Pair-" + std::to_string(i);
        HKEY hPair = nullptr;
        LONG lResult = RegBeginTransaction();
        if (lResult == ERROR_SUCCESS)
            lResult = RegCreateKeyEx(hKey, strPair.c_str(), KEY_ALL_ACCESS, &hPair, nullptr);
        if (lResult == ERROR_SUCCESS)
            lResult = RegSetValueEx(hPair, "A", REG_BINARY, abData.data(), kPairBytes);
        if (lResult == ERROR_SUCCESS)
            lResult = RegSetValueEx(hPair, "B", REG_BINARY, abData.data(), kPairBytes);
        if (lResult == ERROR_SUCCESS)
            lResult = SetText(hKey, "Last", std::to_string(i));
        RegCloseKey(hPair);
        if (lResult == ERROR_SUCCESS)
            lResult = RegCommitTransaction();
        else
            RegRollbackTransaction();
        if (lResult != ERROR_SUCCESS)
            return 1;
        std::printf("%ld\n", i);
        std::fflush(stdout);
    }
    return 0;
}

int ReadOnly() {
    HKEY hKey = nullptr;
    const LONG lOpen = RegOpenKeyEx(HKEY_CURRENT_USER, "Fixed", 0, KEY_ALL_ACCESS, &hKey);
    char szData[64] = {};
    DWORD cbData = sizeof szData;
    const LONG lQuery =
        RegQueryValueEx(hKey, "Kept", nullptr, reinterpret_cast<BYTE*>(szData), &cbData);
    const LONG lSet = SetText(hKey, "New", "x");
    const LONG lDelete = RegDeleteValue(hKey, "Kept");
    HKEY hSub = nullptr;
    const LONG lCreate = RegCreateKeyEx(hKey, "Sub", KEY_ALL_ACCESS, &hSub, nullptr);
    const LONG lDeleteKey = RegDeleteKey(HKEY_CURRENT_USER, "Fixed");
    std::printf("%d %d %s %d %d %d %d\n", lOpen, lQuery, szData, lSet, lDelete, lCreate,
                lDeleteKey);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string strMode = argv[2];
    // Root may write any file; an ordinary user may not write root's.
    if (strMode == "readonly" && (setgid(65534) != 0 || setuid(65534) != 0))
        return 1;
    const LONG lOpen = OpenRegistryStore(argv[1]);
    if (lOpen != ERROR_SUCCESS) {
        std::printf("open %d\n", lOpen);
        return 1;
    }
    if (strMode == "burst" && argc == 5)
        return Burst(argv[3], std::atoi(argv[4]));
    if (strMode == "pairs" && argc == 4)
        return Pairs(std::atol(argv[3]));
    if (strMode == "readonly")
        return ReadOnly();
    return 2;
}
