// One tick of the registry monitor over a full watch list: 30 locations of
// 50 items each, registry keys and win.ini-like files: with nothing changed,
// the tick every second costs when all is quiet, and after a write to one
// watched key (made outside the timing), the tick that must read the store.
// Processor time per tick.
#include "inspect/registry_monitor.h"
#include "platform/win32/registry_key.h"
#include "settings/settings.h"
#include "tests/support/quiet_host.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <thread>

namespace {

using namespace nivlor;

void SetText(HKEY hKey, const std::string& strName, const std::string& strText) {
    RegSetValueEx(hKey, strName.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(strText.c_str()),
                  static_cast<DWORD>(strText.size() + 1));
}

// A registry and a Windows directory in a folder of their own, holding
// nRegistry keys and 30 - nRegistry files of 50 start-up items each.
class CFullWatchList {
public:
    explicit CFullWatchList(int nRegistry) {
        std::string strPattern =
            (std::filesystem::temp_directory_path() / "nivlor-bench-XXXXXX").string();
        if (mkdtemp(strPattern.data()))
            m_strFolder = strPattern;
        OpenRegistryStore(m_strFolder + "/registry.db");
        setenv("NIVLOR_WINDIR", m_strFolder.c_str(), 1);
        CRegKeyHandle watchList;
        watchList.Create(HKEY_CURRENT_USER, kRegistryMonitorKey, KEY_ALL_ACCESS);
        for (int j = 0; j < kMaxWatchLocations; ++j) {
            const std::string strName = "Location " + std::to_string(j);
            if (j < nRegistry) {
                const std::string strPath = "Software\\Watched\\" + std::to_string(j);
                CRegKeyHandle key;
                key.Create(HKEY_LOCAL_MACHINE, strPath, KEY_ALL_ACCESS);
                for (int n = 0; n < kMaxSnapshotItems; ++n)
                    SetText(key.Get(), "Program " + std::to_string(n),
                            "C:\\Program Files\\Vendor\\program" + std::to_string(n) + ".exe /q");
                SetText(watchList.Get(), strName + ";REG_VAL", "HKEY_LOCAL_MACHINE\\" + strPath);
            } else {
                const std::string strFile = "win" + std::to_string(j) + ".ini";
                std::ofstream file(m_strFolder + "/" + strFile, std::ios::binary);
                file << "[Desktop]\r\nWallpaper=(None)\r\n\r\n[windows]\r\n";
                for (int n = 0; n < kMaxSnapshotItems; ++n)
                    file << "run=C:\\Program Files\\Vendor\\program" << n << ".exe /q\r\n";
                file << "NullPort=None\r\n\r\n[fonts]\r\n";
                SetText(watchList.Get(), strName + ";FILE_TX",
                        "WINDIR\\" + strFile + "\\[windows];load;run;");
            }
        }
    }
    ~CFullWatchList() {
        CloseRegistryStore();
        unsetenv("NIVLOR_WINDIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_strFolder, ignored);
    }

private:
    std::string m_strFolder;
};

void BM_RegistryMonitorTickUnchanged(benchmark::State& state) {
    CFullWatchList watchList(static_cast<int>(state.range(0)));
    test::CRefusingPrompts prompts;
    CRegistryMonitor monitor(prompts);
    monitor.Initialise();
    monitor.Tick();
    for (auto _ : state)
        monitor.Tick();
    state.counters["items"] = kMaxWatchLocations * kMaxSnapshotItems;
}
// 30 registry keys; 15 keys and 15 files; 30 files.
BENCHMARK(BM_RegistryMonitorTickUnchanged)
    ->ArgName("registry_locations")
    ->Arg(30)
    ->Arg(15)
    ->Arg(0)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

// The first watched key's first value written again with the same data: the
// store has changed, the state has not, so no question is asked.
void BM_RegistryMonitorTickAfterAWrite(benchmark::State& state) {
    CFullWatchList watchList(kMaxWatchLocations);
    test::CRefusingPrompts prompts;
    CRegistryMonitor monitor(prompts);
    monitor.Initialise();
    CRegKeyHandle key;
    key.Open(HKEY_LOCAL_MACHINE, "Software\\Watched\\0", KEY_ALL_ACCESS);
    for (auto _ : state) {
        state.PauseTiming();
        SetText(key.Get(), "Program 0", "C:\\Program Files\\Vendor\\program0.exe /q");
        state.ResumeTiming();
        monitor.Tick();
    }
    state.counters["items"] = kMaxWatchLocations * kMaxSnapshotItems;
}
BENCHMARK(BM_RegistryMonitorTickAfterAWrite)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The Linux places: 15 folders of 50 autostart entries each and 15 whole
// files of 50 command lines each, nothing changed: each tick looks at the
// stamps of every folder and file (the folders' stamps and each of their
// files') and reads none of them.
class CLinuxWatchList {
public:
    CLinuxWatchList() {
        std::string strPattern =
            (std::filesystem::temp_directory_path() / "nivlor-bench-XXXXXX").string();
        if (mkdtemp(strPattern.data()))
            m_strFolder = strPattern;
        OpenRegistryStore(m_strFolder + "/registry.db");
        CRegKeyHandle watchList;
        watchList.Create(HKEY_CURRENT_USER, kRegistryMonitorKey, KEY_ALL_ACCESS);
        for (int j = 0; j < kMaxWatchLocations; ++j) {
            const std::string strName = "Location " + std::to_string(j);
            const std::string strPath = m_strFolder + "/place" + std::to_string(j);
            if (j % 2 == 0) {
                std::filesystem::create_directories(strPath);
                for (int n = 0; n < kLinuxItems; ++n)
                    std::ofstream(strPath + "/program" + std::to_string(n) + ".desktop")
                        << "[Desktop Entry]\nType=Application\nName=Program " << n
                        << "\nExec=/usr/bin/program" << n << " --start\n";
                SetText(watchList.Get(), strName + ";FILE_DIR", strPath + ";desktop");
            } else {
                std::ofstream file(strPath);
                file << "# start-up lines\n\n";
                for (int n = 0; n < kLinuxItems; ++n)
                    file << "/usr/bin/program" << n << " --start &\n";
                SetText(watchList.Get(), strName + ";FILE_LN", strPath);
            }
        }
    }
    ~CLinuxWatchList() {
        CloseRegistryStore();
        std::error_code ignored;
        std::filesystem::remove_all(m_strFolder, ignored);
    }
    static constexpr int kLinuxItems = 50;

private:
    std::string m_strFolder;
};

void BM_RegistryMonitorTickUnchangedLinuxPlaces(benchmark::State& state) {
    CLinuxWatchList watchList;
    test::CRefusingPrompts prompts;
    CRegistryMonitor monitor(prompts);
    monitor.Initialise();
    // Past the time a fresh file's stamp needs to settle, so that the ticks
    // measured find every source unchanged.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    monitor.Tick();
    for (auto _ : state)
        monitor.Tick();
    state.counters["items"] = kMaxWatchLocations * CLinuxWatchList::kLinuxItems;
}
BENCHMARK(BM_RegistryMonitorTickUnchangedLinuxPlaces)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
