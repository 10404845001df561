#include "inspect/registry_snapshot.h"

#include "inspect/ini_section.h"
#include "platform/files/whole_file.h"
#include "platform/text/shown_text.h"
#include "platform/win32/registry_key.h"
#include "platform/win32/system_dirs.h"
#include "settings/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sstream>
#include <utility>

namespace nivlor {

int g_nLocations = 0;

namespace {

std::vector<BYTE> TextBytes(const std::string& strText) {
    return std::vector<BYTE>(strText.begin(), strText.end());
}

// What is said of a watched file: nothing, that it is longer than the
// bound, or, by its type bits, that it is not a regular file.
enum FileNote : int { kFileNoteNone = 0, kFileNoteTooLong = -1, kFileNoteUnreadable = -2 };

int FileNoteOf(const WholeFile& file) {
    if (file.m_nOtherType != 0)
        return static_cast<int>(file.m_nOtherType);
    if (!file.m_bOpened && file.m_nErrno != ENOENT && file.m_nErrno != ENOTDIR)
        return kFileNoteUnreadable;
    return file.m_nErrno == EFBIG ? kFileNoteTooLong : kFileNoteNone;
}

// A registry location read anew holds its key's items alone, in the slots
// it had.
void ClearForReading(SnapshotEntry& entry) {
    entry.m_strKind.clear();
    entry.m_strAbsence.clear();
    entry.m_nCount = 0;
}

} // namespace

std::string AbsenceOf(const WholeFile& file) {
    if (file.m_bOpened)
        return {};
    if (file.m_nOtherType != 0)
        return kNotRegularFile;
    return file.m_nErrno == ENOENT || file.m_nErrno == ENOTDIR ? kFileAbsent : kFileUnreadable;
}

std::string RegistryCallError(const char* pszCall, LONG nError) {
    return std::string("Error calling ") + pszCall + ". Error #" + std::to_string(nError);
}

std::string ItemText(const std::vector<BYTE>& abData) {
    const auto itEnd = std::find(abData.begin(), abData.end(), BYTE{0});
    return std::string(abData.begin(), itEnd);
}

bool IsFileKind(const std::string& strKind) {
    return strKind == kKindFileLines || strKind == kKindFolderFiles ||
           strKind == kKindWholeFileLines;
}

bool SnapshotEntry::Append(const std::string& strName, DWORD dwType, std::vector<BYTE> abData) {
    std::string strShown = ItemText(abData);
    return Append(strName, dwType, std::move(abData), std::move(strShown));
}

bool SnapshotEntry::Append(const std::string& strName, DWORD dwType, std::vector<BYTE> abData,
                           std::string strShown) {
    if (m_nCount >= kMaxSnapshotItems)
        return false;
    if (static_cast<std::size_t>(m_nCount) < m_strItemName.size()) {
        m_strItemName[m_nCount] = strName;
        m_strItemValue[m_nCount] = std::move(strShown);
        m_adwItemType[m_nCount] = dwType;
        m_abItemData[m_nCount] = std::move(abData);
    } else {
        m_strItemName.push_back(strName);
        m_strItemValue.push_back(std::move(strShown));
        m_adwItemType.push_back(dwType);
        m_abItemData.push_back(std::move(abData));
    }
    ++m_nCount;
    return true;
}

int SnapshotEntry::Find(const std::string& strName) const {
    for (int nSlot = 0; nSlot < m_nCount; ++nSlot)
        if (m_strItemName[nSlot] == strName)
            return nSlot;
    return -1;
}

bool SnapshotEntry::SameData(int nSlot, const SnapshotEntry& other, int nOtherSlot) const {
    return m_adwItemType[nSlot] == other.m_adwItemType[nOtherSlot] &&
           m_abItemData[nSlot] == other.m_abItemData[nOtherSlot];
}

void SnapshotEntry::CopyItem(int nSlot, const SnapshotEntry& from, int nFromSlot) {
    m_strItemName[nSlot] = from.m_strItemName[nFromSlot];
    m_strItemValue[nSlot] = from.m_strItemValue[nFromSlot];
    m_adwItemType[nSlot] = from.m_adwItemType[nFromSlot];
    m_abItemData[nSlot] = from.m_abItemData[nFromSlot];
}

void SnapshotEntry::Remove(int nSlot) {
    if (nSlot < 0 || nSlot >= m_nCount)
        return;
    m_strItemName.erase(m_strItemName.begin() + nSlot);
    m_strItemValue.erase(m_strItemValue.begin() + nSlot);
    m_adwItemType.erase(m_adwItemType.begin() + nSlot);
    m_abItemData.erase(m_abItemData.begin() + nSlot);
    --m_nCount;
}

// The vectors keep their room, so a reading that fills more again does not
// allocate it afresh.
void SnapshotEntry::DropSpareSlots() {
    const std::size_t nCount = static_cast<std::size_t>(m_nCount);
    m_strItemName.resize(nCount);
    m_strItemValue.resize(nCount);
    m_adwItemType.resize(nCount);
    m_abItemData.resize(nCount);
}

CRegistrySnapshot::CRegistrySnapshot(IPrompts& prompts, ILogWindow* pLogWindow)
    : m_prompts(prompts), m_pLogWindow(pLogWindow), m_pcRecorded(new (std::nothrow) SnapshotState),
      m_pcCurrent(new (std::nothrow) SnapshotState),
      m_pcLocations(new (std::nothrow) std::array<WatchLocation, kMaxWatchLocations>) {
    if (!m_pcRecorded || !m_pcCurrent || !m_pcLocations) {
        ShowError("Not enough memory for m_pc arrays.");
        g_nLocations = 0;
        return;
    }
    LoadWatchList();
}

void CRegistrySnapshot::ShowError(const std::string& strText) {
    // The store is not held while the user reads.
    if (m_pReadTransaction)
        m_pReadTransaction->End();
    m_prompts.MessageBox(strText, "Error", MessageButtons::Ok, MessageIcon::Stop);
    if (m_pReadTransaction)
        m_pReadTransaction->Begin();
}

HKEY CRegistrySnapshot::RootKeyFromName(const std::string& strText) {
    static const std::pair<const char*, HKEY> kRoots[] = {
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},     {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},   {"HKEY_USERS", HKEY_USERS},
        {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG}, {"HKEY_DYN_DATA", HKEY_DYN_DATA},
    };
    for (const auto& [pszName, hRoot] : kRoots)
        if (strText == pszName)
            return hRoot;
    return nullptr;
}

std::string CRegistrySnapshot::ExpandWinDir(const std::string& strText) {
    return strText == "WINDIR" ? GetWindowsDirectory() : strText;
}

bool CRegistrySnapshot::LoadWatchList() {
    g_nLocations = 0;
    m_registryStamp.reset();
    m_aFileStamps.fill(std::nullopt);
    for (auto& aStamps : m_aFolderStamps)
        aStamps.clear();
    m_anFileNotes.fill(kFileNoteNone);
    if (!m_pcLocations)
        return false;
    CRegKeyHandle watchList;
    if (watchList.Open(HKEY_CURRENT_USER, kRegistryMonitorKey, KEY_ALL_ACCESS) != ERROR_SUCCESS)
        return false;
    for (DWORD dwIndex = 0; g_nLocations < kMaxWatchLocations; ++dwIndex) {
        RegValue value;
        if (ReadValueAt(watchList.Get(), dwIndex, value) != ERROR_SUCCESS)
            break;
        WatchLocation location;
        const std::size_t nSemicolon = value.m_strName.find(';');
        if (nSemicolon == std::string::npos) {
            location.m_strKind = value.m_strName;
        } else {
            location.m_strName = value.m_strName.substr(0, nSemicolon);
            location.m_strKind = value.m_strName.substr(nSemicolon + 1);
        }
        const std::string strData = ItemText(value.m_abData);
        const std::size_t nSlash = strData.find('\\');
        const std::string strHead = strData.substr(0, nSlash);
        const std::string strTail = nSlash == std::string::npos ? "" : strData.substr(nSlash + 1);
        if (location.m_strKind == kKindRegistryValues ||
            location.m_strKind == kKindRegistrySubKeys) {
            location.m_hRoot = RootKeyFromName(strHead);
            location.m_strPath = strTail;
            if (location.m_strKind == kKindRegistrySubKeys) {
                const std::size_t nParam = strTail.find(';');
                location.m_strPath = strTail.substr(0, nParam);
                if (nParam != std::string::npos)
                    location.m_strParam = strTail.substr(nParam + 1);
            }
            // A key that is missing now is watched for: a trojan may make
            // it, and one that deletes it must not drop the location.
            CRegKeyHandle key;
            const LONG nError = location.m_hRoot
                                    ? key.Open(location.m_hRoot, location.m_strPath, KEY_ALL_ACCESS)
                                    : ERROR_INVALID_PARAMETER;
            if (nError != ERROR_SUCCESS && nError != ERROR_FILE_NOT_FOUND)
                continue;
        } else if (location.m_strKind == kKindFolderFiles ||
                   location.m_strKind == kKindWholeFileLines) {
            location.m_place = ParseStartupPlace(strData);
            location.m_strFile = location.m_place.m_strPath;
            // The path stands for the location where a path is looked for.
            location.m_strPath = strData;
        } else if (location.m_strKind == kKindFileLines) {
            const std::size_t nParam = strTail.find(';');
            const std::string strFileAndHeader = strTail.substr(0, nParam);
            if (nParam != std::string::npos)
                location.m_strParam = strTail.substr(nParam + 1);
            const std::size_t nFileEnd = strFileAndHeader.find('\\');
            const std::string strFileName = strFileAndHeader.substr(0, nFileEnd);
            if (nFileEnd != std::string::npos)
                location.m_strPath = strFileAndHeader.substr(nFileEnd + 1);
            // With no Windows folder there is no such file: the location is
            // kept, and read as absent rather than from the root folder.
            const std::string strFolder = ExpandWinDir(strHead);
            if (!strFolder.empty())
                location.m_strFile = strFolder + "/" + strFileName;
        }
        (*m_pcLocations)[g_nLocations++] = std::move(location);
    }
    return true;
}

bool CRegistrySnapshot::ReadState(SnapshotState& state) {
    return ReadLocations(state, std::bitset<kMaxWatchLocations>().set());
}

// The registry's locations are read again only when anything in the store
// changed: which key did is not known.
bool CRegistrySnapshot::RefreshCurrent() {
    RegChangeStamp registryStamp;
    const bool bStamped = RegQueryChangeStamp(registryStamp) == ERROR_SUCCESS;
    const bool bRegistryChanged = !bStamped || m_registryStamp != registryStamp;
    std::bitset<kMaxWatchLocations> read;
    std::array<std::optional<FileChangeStamp>, kMaxWatchLocations> aFileStamps;
    for (int j = 0; j < g_nLocations; ++j) {
        const WatchLocation& location = (*m_pcLocations)[j];
        if (location.m_strKind == kKindFolderFiles) {
            // Unchanged when the folder, its subfolders and each of its files
            // keep their stamps: a file added, removed or renamed changes its
            // folder's, and a file written changes its own.
            read[j] = m_aFolderStamps[j].empty() ||
                      m_aFolderStamps[j].size() != m_aFolderSources[j].size();
            for (std::size_t n = 0; !read[j] && n < m_aFolderSources[j].size(); ++n) {
                const auto stamp = StampFile(m_aFolderSources[j][n]);
                read[j] = !stamp || !(*stamp == m_aFolderStamps[j][n]);
            }
        } else if (IsFileKind(location.m_strKind)) {
            aFileStamps[j] = StampFile(location.m_strFile);
            read[j] = !aFileStamps[j] || aFileStamps[j] != m_aFileStamps[j];
        } else {
            read[j] = bRegistryChanged;
        }
    }
    const bool bRead = ReadLocations(Current(), read);
    if (bRegistryChanged)
        m_registryStamp =
            bStamped && !m_bRegistryReadFailed ? std::optional(registryStamp) : std::nullopt;
    // A file that could not be read, or changed so lately that a change now
    // might keep its times, is read again at the next refresh.
    for (int j = 0; j < g_nLocations; ++j)
        if (read[j] && (*m_pcLocations)[j].m_strKind != kKindFolderFiles &&
            IsFileKind((*m_pcLocations)[j].m_strKind))
            m_aFileStamps[j] = aFileStamps[j] && aFileStamps[j]->m_bSettled && !m_unreadFiles[j]
                                   ? aFileStamps[j]
                                   : std::nullopt;
    return bRead;
}

bool CRegistrySnapshot::ReadLocations(SnapshotState& state,
                                      const std::bitset<kMaxWatchLocations>& read) {
    bool bRegistry = false;
    for (int j = 0; j < g_nLocations; ++j)
        bRegistry = bRegistry || (read[j] && !IsFileKind((*m_pcLocations)[j].m_strKind));
    std::optional<CRegReadTransaction> transaction;
    if (bRegistry)
        m_pReadTransaction = &transaction.emplace();
    m_bRegistryReadFailed = false;
    m_unreadFiles.reset();
    bool bRead = true;
    for (int j = 0; j < g_nLocations; ++j) {
        if (!read[j])
            continue;
        const WatchLocation& location = (*m_pcLocations)[j];
        bool bLocation = true;
        if (location.m_strKind == kKindFileLines) {
            // The kind is filled only when the file was read.
            const std::string strKind = std::exchange(state[j].m_strKind, std::string());
            bLocation = ReadFileLines(j, location, state[j]);
            m_unreadFiles[j] = state[j].m_strKind.empty();
            if (m_unreadFiles[j])
                state[j].m_strKind = strKind;
        } else if (location.m_strKind == kKindFolderFiles) {
            ReadFolderFiles(j, location, state[j]);
        } else if (location.m_strKind == kKindWholeFileLines) {
            ReadWholeFileLines(j, location, state[j]);
        } else if (location.m_strKind == kKindRegistryValues)
            bLocation = ReadRegistryValues(location, state[j]);
        else if (location.m_strKind == kKindRegistrySubKeys)
            bLocation = ReadRegistrySubKeys(location, state[j]);
        if (!bLocation && !IsFileKind(location.m_strKind))
            m_bRegistryReadFailed = true;
        bRead = bLocation && bRead;
    }
    m_pReadTransaction = nullptr;
    if (&state == m_pcCurrent.get())
        m_readCurrent |= read;
    return bRead;
}

// A file that cannot be opened, or is not a regular file, leaves the entry
// as it was: the lines it held are then neither new nor changed. A FIFO is
// never waited on and a device never read. One that fails while read, or is
// longer than the bound, gives the lines of what was read before.
bool CRegistrySnapshot::ReadFileLines(int nLocation, const WatchLocation& location,
                                      SnapshotEntry& entry) {
    // The row keeps its name whether or not the file is there.
    entry.m_strName = location.m_strName;
    if (location.m_strFile.empty()) {
        entry.m_strAbsence = kNoWindowsFolder;
        return true;
    }
    const WholeFile file =
        ReadWholeFile(location.m_strFile, kConfigurationFileBound, WholeFileKinds::kRegularOnly);
    NoteFileRead(nLocation, location, file);
    entry.m_strAbsence = AbsenceOf(file);
    if (!file.m_bOpened)
        return true;
    entry.m_nCount = 0;
    entry.m_strKind = location.m_strKind;
    const auto aLines =
        ReadIniSection(file.m_strBytes, location.m_strPath, SplitLineKeys(location.m_strParam));
    if (aLines)
        for (const IniSectionLine& line : *aLines)
            entry.Append(line.m_strName, REG_SZ, TextBytes(line.m_strValue));
    entry.DropSpareSlots();
    return true;
}

// A missing folder reads as empty: what a trojan makes in it later is new.
// One that cannot be read keeps what it held. Each file is an item named by
// its place below the folder; a link is held by its target, any other file
// by its bytes, and shown by the command it starts or its digest.
void CRegistrySnapshot::ReadFolderFiles(int nLocation, const WatchLocation& location,
                                        SnapshotEntry& entry) {
    entry.m_strName = location.m_strName;
    std::vector<StartupFolderFile> aFiles;
    std::vector<std::string> astrSubfolders;
    const auto folderStamp = StampFile(location.m_strFile);
    const int nError = location.m_strFile.empty()
                           ? ENOENT
                           : ListStartupFolder(location.m_place, aFiles, astrSubfolders);
    NoteFolderRead(nLocation, location, nError);
    std::vector<std::string>& astrSources = m_aFolderSources[nLocation];
    std::vector<FileChangeStamp>& aStamps = m_aFolderStamps[nLocation];
    astrSources.clear();
    aStamps.clear();
    if (nError != 0 && nError != ENOENT && nError != ENOTDIR) {
        entry.m_strAbsence = kFileUnreadable;
        return;
    }
    entry.m_strAbsence = nError == 0 ? "" : kFileAbsent;
    entry.m_strKind.clear();
    entry.m_nCount = 0;
    // The stamps are taken before the reading, so a change while it reads
    // shows at the next tick.
    bool bSettled = folderStamp && folderStamp->m_bSettled;
    if (folderStamp) {
        astrSources.push_back(location.m_strFile);
        aStamps.push_back(*folderStamp);
    }
    for (const std::string& strSubfolder : astrSubfolders) {
        const auto stamp = StampFile(strSubfolder);
        bSettled = bSettled && stamp && stamp->m_bSettled;
        if (stamp) {
            astrSources.push_back(strSubfolder);
            aStamps.push_back(*stamp);
        }
    }
    for (const StartupFolderFile& folderFile : aFiles) {
        const auto stamp = StampFile(folderFile.m_strPath);
        bSettled = bSettled && stamp && stamp->m_bSettled;
        if (stamp) {
            astrSources.push_back(folderFile.m_strPath);
            aStamps.push_back(*stamp);
        }
        const StartupFile file = ReadStartupFile(folderFile.m_strPath);
        const std::string& strBytes = file.m_content.m_strBytes;
        const bool bWhole = file.m_content.m_bOpened && file.m_content.Succeeded();
        std::string strShown =
            bWhole ? StartupFileShownValue(location.m_place.m_format, strBytes)
                   : std::string(file.m_content.m_bOpened ? kFileUnreadable : AbsenceOf(file.m_content));
        if (file.m_bLink)
            entry.Append(folderFile.m_strName, kItemTypeLink, TextBytes(file.m_strLinkTarget),
                         bWhole ? strShown : "-> " + file.m_strLinkTarget);
        else if (bWhole)
            entry.Append(folderFile.m_strName, kItemTypeFileBytes, TextBytes(strBytes),
                         std::move(strShown));
        else
            entry.Append(folderFile.m_strName, kItemTypeUnreadFile, {}, std::move(strShown));
    }
    // A failed stamp, or one too fresh to tell later changes, reads again.
    if (!bSettled || !folderStamp)
        aStamps.clear();
    entry.DropSpareSlots();
}

// The lines of the whole file, blank and comment lines passed over; a file
// that is not there reads as empty, one that cannot be read keeps its items.
void CRegistrySnapshot::ReadWholeFileLines(int nLocation, const WatchLocation& location,
                                           SnapshotEntry& entry) {
    entry.m_strName = location.m_strName;
    entry.m_strKind = location.m_strKind;
    if (location.m_strFile.empty()) {
        entry.m_strAbsence = kFileAbsent;
        return;
    }
    const WholeFile file =
        ReadWholeFile(location.m_strFile, kConfigurationFileBound, WholeFileKinds::kRegularOnly);
    NoteFileRead(nLocation, location, file);
    entry.m_strAbsence = AbsenceOf(file);
    const bool bMissing = !file.m_bOpened && file.m_nOtherType == 0 &&
                          (file.m_nErrno == ENOENT || file.m_nErrno == ENOTDIR);
    if (!file.m_bOpened && !bMissing)
        return;
    entry.m_nCount = 0;
    for (const WatchedLine& line : ReadWatchedLines(file.m_strBytes))
        entry.Append(line.m_strName, REG_SZ, TextBytes(line.m_strText), line.m_strText);
    entry.DropSpareSlots();
}

void CRegistrySnapshot::NoteFolderRead(int nLocation, const WatchLocation& location,
                                       int nErrno) {
    const bool bUnreadable = nErrno != 0 && nErrno != ENOENT && nErrno != ENOTDIR;
    const int nNote = bUnreadable ? kFileNoteUnreadable : kFileNoteNone;
    if (std::exchange(m_anFileNotes[nLocation], nNote) == nNote || nNote == kFileNoteNone ||
        !m_pLogWindow)
        return;
    m_pLogWindow->AppendLine("The watched folder " + ShownText(location.m_strFile) +
                             " cannot be read (" + std::strerror(nErrno) +
                             "): it is not watched while that holds");
}

void CRegistrySnapshot::NoteFileRead(int nLocation, const WatchLocation& location,
                                     const WholeFile& file) {
    const int nNote = FileNoteOf(file);
    if (std::exchange(m_anFileNotes[nLocation], nNote) == nNote || nNote == kFileNoteNone ||
        !m_pLogWindow)
        return;
    const std::string strFile = ShownText(location.m_strFile);
    if (nNote == kFileNoteUnreadable)
        m_pLogWindow->AppendLine("The watched file " + strFile + " cannot be read (" +
                                 std::strerror(file.m_nErrno) +
                                 "): it is not watched while that holds");
    else if (nNote == kFileNoteTooLong)
        m_pLogWindow->AppendLine("The watched file " + strFile + " is longer than " +
                                 std::to_string(kConfigurationFileBound) +
                                 " bytes: only its first " +
                                 std::to_string(kConfigurationFileBound) + " bytes are read");
    else
        m_pLogWindow->AppendLine("The watched file " + strFile + " is " +
                                 FileTypeText(file.m_nOtherType) +
                                 ", not a regular file: it is passed over");
}

LONG CRegistrySnapshot::OpenWatchedKey(const WatchLocation& location, CRegKeyHandle& key) {
    const LONG nOpen = key.Open(location.m_hRoot, location.m_strPath, KEY_ALL_ACCESS);
    if (nOpen != ERROR_SUCCESS && nOpen != ERROR_FILE_NOT_FOUND)
        ShowError(RegistryCallError("RegOpenKeyEx(...)", nOpen));
    return nOpen;
}

// A missing key reads as empty, without a message: a trojan that deletes the
// key must not stop the reading, and the key is watched for until it comes.
// Items past the 50th are not held.
bool CRegistrySnapshot::ReadRegistryValues(const WatchLocation& location, SnapshotEntry& entry) {
    entry.m_strName = location.m_strName;
    CRegKeyHandle key;
    const LONG nOpen = OpenWatchedKey(location, key);
    std::vector<RegValue> aValues;
    if (nOpen == ERROR_SUCCESS) {
        const LONG nRead = ReadValues(key.Get(), aValues);
        if (nRead != ERROR_SUCCESS) {
            ShowError(RegistryCallError("RegEnumValue(...)", nRead));
            return false;
        }
    } else if (nOpen != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    ClearForReading(entry);
    for (RegValue& value : aValues)
        entry.Append(value.m_strName, value.m_dwType, std::move(value.m_abData));
    entry.DropSpareSlots();
    return true;
}

bool CRegistrySnapshot::ReadRegistrySubKeys(const WatchLocation& location, SnapshotEntry& entry) {
    entry.m_strName = location.m_strName;
    CRegKeyHandle key;
    const LONG nOpen = OpenWatchedKey(location, key);
    std::vector<std::string> astrSubKeys;
    if (nOpen == ERROR_SUCCESS) {
        DWORD dwSubKeys = 0;
        const LONG nInfo =
            RegQueryInfoKey(key.Get(), &dwSubKeys, nullptr, nullptr, nullptr, nullptr);
        if (nInfo != ERROR_SUCCESS) {
            ShowError(RegistryCallError("QueryInfoKey(...)", nInfo));
            return false;
        }
        // The names read before a failure count.
        if (ReadSubKeyNames(key.Get(), astrSubKeys) != ERROR_SUCCESS)
            m_bRegistryReadFailed = true;
    } else if (nOpen != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    ClearForReading(entry);
    for (const std::string& strSubKey : astrSubKeys) {
        CRegKeyHandle subKey;
        RegValue value;
        LONG nRead = subKey.Open(key.Get(), strSubKey, KEY_QUERY_VALUE);
        if (nRead == ERROR_SUCCESS)
            nRead = ReadValue(subKey.Get(), location.m_strParam, value);
        if (nRead == ERROR_SUCCESS)
            entry.Append(strSubKey, value.m_dwType, std::move(value.m_abData));
        else if (nRead != ERROR_FILE_NOT_FOUND)
            m_bRegistryReadFailed = true;
    }
    entry.DropSpareSlots();
    return true;
}

WatchLocation CRegistrySnapshot::FindLocation(const std::string& strName) const {
    for (int j = 0; j < g_nLocations; ++j)
        if ((*m_pcLocations)[j].m_strName == strName)
            return (*m_pcLocations)[j];
    return {};
}

} // namespace nivlor
