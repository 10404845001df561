// The registry store on a temporary database: a profile read (open, query,
// close), one durable write, a batch of writes in one transaction, and a whole
// value enumeration, whose index walk grows with the number of values.
#include "platform/win32/registry.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <stdlib.h>
#include <string>

namespace {

using namespace nivlor;

// A fresh database in its own folder for one benchmark run.
class CScratchRegistry {
public:
    CScratchRegistry() {
        // mkdtemp writes the folder's real name over the X's, so the pattern must be a string of
        // our own that can be changed.
        std::string strPattern =
            (std::filesystem::temp_directory_path() / "nivlor-bench-XXXXXX").string();
        if (mkdtemp(strPattern.data()))
            m_strFolder = strPattern;
        OpenRegistryStore(m_strFolder + "/registry.db");
    }
    // Closes the store before its folder goes, so the database is not deleted while open. The
    // error code keeps remove_all from throwing out of a destructor.
    ~CScratchRegistry() {
        CloseRegistryStore();
        std::error_code ignored;
        std::filesystem::remove_all(m_strFolder, ignored);
    }

private:
    // The store is opened and closed without a handle to it. Each benchmark declares its registry
    // first and closes its key before the end, so the key goes before the store.
    std::string m_strFolder;
};

// The size passed includes the terminating null, as REG_SZ data should: "0000" is written as 5
// bytes.
LONG SetText(HKEY hKey, const std::string& strName, const std::string& strText) {
    return RegSetValueEx(hKey, strName.c_str(), REG_SZ,
                         reinterpret_cast<const BYTE*>(strText.c_str()),
                         static_cast<DWORD>(strText.size() + 1));
}

void BM_RegistryProfileRead(benchmark::State& state) {
    CScratchRegistry registry;
    HKEY hKey = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Orbanex\\Nivlor\\Settings", KEY_ALL_ACCESS, &hKey,
                   nullptr);
    SetText(hKey, "AdapterName", "0000");
    RegCloseKey(hKey);
    for (auto _ : state) {
        HKEY hSection = nullptr;
        RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Orbanex\\Nivlor\\Settings", 0, KEY_READ,
                     &hSection);
        char szData[512];
        // Set again for each read, since the query takes the buffer's size here and returns the
        // data's size in its place.
        DWORD cbData = sizeof szData;
        benchmark::DoNotOptimize(RegQueryValueEx(hSection, "AdapterName", nullptr,
                                                 reinterpret_cast<BYTE*>(szData), &cbData));
        RegCloseKey(hSection);
    }
}
BENCHMARK(BM_RegistryProfileRead);

// Each write stands outside a transaction and so bears its own commit. The name stays the same
// while the number changes, so the key keeps one value and each write brings new text.
void BM_RegistryWrite(benchmark::State& state) {
    CScratchRegistry registry;
    HKEY hKey = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, "Bench", KEY_ALL_ACCESS, &hKey, nullptr);
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SetText(hKey, "Value", std::to_string(n++)));
    RegCloseKey(hKey);
}
BENCHMARK(BM_RegistryWrite);

void BM_RegistryBatchOf100Writes(benchmark::State& state) {
    CScratchRegistry registry;
    HKEY hKey = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, "Bench", KEY_ALL_ACCESS, &hKey, nullptr);
    // The time reported is for the whole batch, commit included, not for one write. The names
    // port1 to port100 return in each iteration, so from the second on the values are replaced and
    // the key does not grow.
    for (auto _ : state) {
        RegBeginTransaction();
        for (int i = 0; i < 100; ++i)
            SetText(hKey, "port" + std::to_string(i + 1), std::to_string(i));
        benchmark::DoNotOptimize(RegCommitTransaction());
    }
    RegCloseKey(hKey);
}
BENCHMARK(BM_RegistryBatchOf100Writes);

void BM_RegistryEnumerateValues(benchmark::State& state) {
    CScratchRegistry registry;
    HKEY hKey = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, "Bench", KEY_ALL_ACCESS, &hKey, nullptr);
    // One transaction for the filling, so that 500 values cost one commit and not 500; none of it
    // is timed.
    RegBeginTransaction();
    for (int i = 0; i < state.range(0); ++i)
        SetText(hKey, "Value" + std::to_string(i), "C:\\WINDOWS\\SYSTEM\\PROGRAM.EXE");
    RegCommitTransaction();
    for (auto _ : state) {
        char szName[512];
        BYTE abData[512];
        // No count is asked for beforehand: the walk ends at the first index that fails. With 50
        // values that is index 50, the 51st call.
        for (DWORD i = 0;; ++i) {
            // Both sizes are set for each value, because the call overwrites them. Left at the 6
            // characters of "Value9", the name size would be too small for "Value10" and the walk
            // would end early.
            DWORD cchName = sizeof szName;
            DWORD cbData = sizeof abData;
            if (RegEnumValue(hKey, i, szName, &cchName, nullptr, abData, &cbData) != ERROR_SUCCESS)
                break;
        }
    }
    // Counts the values found, not the last call that finds none, so the rates for 50 and 500
    // values can be compared directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    RegCloseKey(hKey);
}
BENCHMARK(BM_RegistryEnumerateValues)->Arg(50)->Arg(500);

} // namespace
