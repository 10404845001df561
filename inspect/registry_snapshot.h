// What the registry monitor knows about the watched start-up places: the
// watch list (registry keys and sections of text files), the recorded state
// the user has accepted and the state read at the last tick.
#pragma once

#include "host/log_window.h"
#include "host/prompts.h"
#include "platform/autostart/startup_place.h"
#include "platform/files/file_change_stamp.h"
#include "platform/win32/registry.h"

#include <array>
#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nivlor {

class CRegKeyHandle;
class CRegReadTransaction;
struct WholeFile;

inline constexpr int kMaxWatchLocations = 30;
// Linux start-up places hold more than a registry key: a Debian .bashrc has
// 49 command lines, and /etc/systemd/system with its *.wants folders as many
// units.
inline constexpr int kMaxSnapshotItems = 200;

inline constexpr const char* kKindRegistryValues = "REG_VAL";
inline constexpr const char* kKindRegistrySubKeys = "REG_KEY";
inline constexpr const char* kKindFileLines = "FILE_TX";
// A folder whose files are the items, and a whole file whose lines are
// (platform/autostart/startup_place.h).
inline constexpr const char* kKindFolderFiles = kKindStartupFolder;
inline constexpr const char* kKindWholeFileLines = kKindStartupLines;

// The type of a folder's file held by its bytes, and of a symbolic link held
// by its target; a file read in part, or not at all, has no bytes to put back.
inline constexpr DWORD kItemTypeFileBytes = REG_BINARY;
inline constexpr DWORD kItemTypeLink = 6;
inline constexpr DWORD kItemTypeUnreadFile = REG_NONE;

// Whether the location's kind is read from a file or folder rather than the
// registry.
bool IsFileKind(const std::string& strKind);

// The location through which infected services start-up values are deleted.
inline constexpr const char* kMachineServicesLocation = "Machine Services";

// Count of locations loaded from the watch list; 0 until it is loaded.
extern int g_nLocations;

struct WatchLocation {
    std::string m_strName;
    std::string m_strPath;  // key path below the root, or the section header line
    std::string m_strParam; // value read in each subkey, or the line keys
    std::string m_strFile;  // text file of a "FILE_TX" or "FILE_LN" location, folder of a "FILE_DIR"
    std::string m_strKind;
    HKEY m_hRoot = nullptr;
    // "FILE_DIR", "FILE_LN": the place as the data names it.
    StartupPlace m_place;
};

// One location's items in slots 0 to m_nCount - 1. Besides the text shown,
// each item keeps its registry type and its bytes whole, so that a change is
// seen in any byte and a refused change is undone exactly; lines of a text
// file are REG_SZ items whose bytes are their text. The slots grow with the
// items, most locations holding a handful; a reading sets m_nCount to 0 and
// fills the slots it has again, so the tick that reads allocates little.
struct SnapshotEntry {
    int m_nCount = 0;
    std::string m_strName;
    std::string m_strKind; // filled only when a "FILE_TX" location is read
    // Why a watched file or folder was not read at the last reading (one of
    // the texts below), empty when it was.
    std::string m_strAbsence;
    // Never fewer than m_nCount slots; those past it hold nothing of use.
    std::vector<std::string> m_strItemName;
    std::vector<std::string> m_strItemValue;
    std::vector<DWORD> m_adwItemType;
    std::vector<std::vector<BYTE>> m_abItemData;

    // Puts the item into the next slot; false, and nothing stored, when all
    // are taken. Without strShown the value shown is the data's text.
    bool Append(const std::string& strName, DWORD dwType, std::vector<BYTE> abData);
    bool Append(const std::string& strName, DWORD dwType, std::vector<BYTE> abData,
                std::string strShown);
    // The slot of the first item of that name, or -1.
    int Find(const std::string& strName) const;
    bool SameData(int nSlot, const SnapshotEntry& other, int nOtherSlot) const;
    void CopyItem(int nSlot, const SnapshotEntry& from, int nFromSlot);
    // Takes the item out, moving the later ones up so the slots stay dense.
    void Remove(int nSlot);
    // Lets go of what the slots past m_nCount still hold, once a reading
    // has filled fewer than before.
    void DropSpareSlots();
};

using SnapshotState = std::array<SnapshotEntry, kMaxWatchLocations>;

// What a location's row says when its file or folder was not read.
inline constexpr const char* kNoWindowsFolder = "(no Windows folder)";
inline constexpr const char* kFileAbsent = "(not there)";
inline constexpr const char* kFileUnreadable = "(cannot be read)";
inline constexpr const char* kNotRegularFile = "(not a regular file)";

// Which of those texts tells why the file was not read; empty when it was.
std::string AbsenceOf(const WholeFile& file);

// A value's data as the monitor shows it: the bytes up to the first zero.
std::string ItemText(const std::vector<BYTE>& abData);

class CRegistrySnapshot {
public:
    // Loads the watch list. Messages go to prompts, which must outlive the
    // object; a watched file that is passed over or read in part is said once
    // in pLogWindow's lines, when there is one (it must outlive the object too).
    explicit CRegistrySnapshot(IPrompts& prompts, ILogWindow* pLogWindow = nullptr);
    virtual ~CRegistrySnapshot() = default;
    CRegistrySnapshot(const CRegistrySnapshot&) = delete;
    CRegistrySnapshot& operator=(const CRegistrySnapshot&) = delete;

    bool LoadWatchList();
    // Reads every location into the state. A location whose reading fails
    // keeps what it held, and the later ones are read all the same. Returns
    // false when any location failed.
    bool ReadState(SnapshotState& state);
    // The tick's read of the current state: as ReadState(Current()), but a
    // source unchanged since the last refresh keeps what was read from it,
    // the registry locations while the store's change stamp holds, a file
    // while its stamp does. The registry is read in one transaction.
    bool RefreshCurrent();
    // The locations read into the current state since the last call, which
    // forgets them: only those can hold anything new.
    std::bitset<kMaxWatchLocations> TakeReadLocations() { return std::exchange(m_readCurrent, {}); }
    WatchLocation FindLocation(const std::string& strName) const;
    static HKEY RootKeyFromName(const std::string& strText);
    static std::string ExpandWinDir(const std::string& strText);

    SnapshotState& Recorded() { return *m_pcRecorded; }
    SnapshotState& Current() { return *m_pcCurrent; }
    const SnapshotState& Recorded() const { return *m_pcRecorded; }
    const WatchLocation& Location(int nIndex) const { return (*m_pcLocations)[nIndex]; }

private:
    // The locations of the set into state, the registry's in one transaction.
    bool ReadLocations(SnapshotState& state, const std::bitset<kMaxWatchLocations>& read);
    // Opens the location's key; shows the failure unless the key is missing.
    LONG OpenWatchedKey(const WatchLocation& location, CRegKeyHandle& key);
    bool ReadFileLines(int nLocation, const WatchLocation& location, SnapshotEntry& entry);
    void ReadFolderFiles(int nLocation, const WatchLocation& location, SnapshotEntry& entry);
    void ReadWholeFileLines(int nLocation, const WatchLocation& location, SnapshotEntry& entry);
    // Says in the log window, once while it holds, that the folder cannot be read.
    void NoteFolderRead(int nLocation, const WatchLocation& location, int nErrno);
    // Says in the log window why the file was passed over or read in part,
    // once while that holds.
    void NoteFileRead(int nLocation, const WatchLocation& location, const WholeFile& file);
    bool ReadRegistryValues(const WatchLocation& location, SnapshotEntry& entry);
    bool ReadRegistrySubKeys(const WatchLocation& location, SnapshotEntry& entry);
    void ShowError(const std::string& strText);

    IPrompts& m_prompts;
    ILogWindow* m_pLogWindow;
    std::unique_ptr<SnapshotState> m_pcRecorded;
    std::unique_ptr<SnapshotState> m_pcCurrent;
    std::unique_ptr<std::array<WatchLocation, kMaxWatchLocations>> m_pcLocations;
    // The read transaction open while the registry is read, ended while a
    // message is shown.
    CRegReadTransaction* m_pReadTransaction = nullptr;
    // A registry read failed since ReadLocations began, so its answer may
    // not stand for the store's state.
    bool m_bRegistryReadFailed = false;
    // The locations read into the current state since TakeReadLocations.
    std::bitset<kMaxWatchLocations> m_readCurrent;
    // The files ReadLocations could not read.
    std::bitset<kMaxWatchLocations> m_unreadFiles;
    // The sources' stamps as the last refresh read them; none where a source
    // must be read again.
    std::optional<RegChangeStamp> m_registryStamp;
    std::array<std::optional<FileChangeStamp>, kMaxWatchLocations> m_aFileStamps;
    // A folder location's stamps: the folder, its watched subfolders and its
    // files as the last read listed them; empty where it must be read again.
    std::array<std::vector<std::string>, kMaxWatchLocations> m_aFolderSources;
    std::array<std::vector<FileChangeStamp>, kMaxWatchLocations> m_aFolderStamps;
    // What was last said of each watched file (FileNote's values), so that
    // it is said once, not at every tick.
    std::array<int, kMaxWatchLocations> m_anFileNotes{};
};

// The message of a failed registry call, "Error calling RegOpenKeyEx(...). Error #2".
std::string RegistryCallError(const char* pszCall, LONG nError);

} // namespace nivlor
