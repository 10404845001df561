// The registry store: keys and values in one SQLite database, reached through
// functions with the shapes and error numbers of their Win32 namesakes.
//
// One connection per process, guarded by a recursive mutex: the
// user-interface thread and the monitor thread share it, and a thread inside
// RegBeginTransaction keeps the mutex until its commit or rollback. Other
// processes are kept in step by SQLite's own locking (WAL mode, busy time-out).
#include "platform/win32/registry.h"

#include "platform/files/file_descriptor.h"
#include "platform/files/user_data_folder.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace nivlor {

struct RegKey {
    sqlite3_int64 m_nKeyId;
    DWORD m_dwAccess;
    int m_nDepth; // names below the root; a key never moves, so this holds
    // The store the handle was opened in; a handle outlives a store change
    // only as a thing to close.
    unsigned m_nStore;
};

const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(0x80000000u);
const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(0x80000001u);
const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(0x80000002u);
const HKEY HKEY_USERS = reinterpret_cast<HKEY>(0x80000003u);
const HKEY HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(0x80000005u);
const HKEY HKEY_DYN_DATA = reinterpret_cast<HKEY>(0x80000006u);

namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr int kSchemaVersion = 1;
// SQLite's application id of the store's databases: "NvRg".
constexpr sqlite3_int64 kApplicationId = 0x4E765267;

// The predefined handles and the fixed ids of their rows.
struct RootKey {
    std::uintptr_t m_uHandle;
    sqlite3_int64 m_nKeyId;
    const char* m_pszName;
};
constexpr RootKey kRoots[] = {
    {0x80000000u, 1, "HKEY_CLASSES_ROOT"},   {0x80000001u, 2, "HKEY_CURRENT_USER"},
    {0x80000002u, 3, "HKEY_LOCAL_MACHINE"},  {0x80000003u, 4, "HKEY_USERS"},
    {0x80000005u, 5, "HKEY_CURRENT_CONFIG"}, {0x80000006u, 6, "HKEY_DYN_DATA"},
};
constexpr sqlite3_int64 kLastRootId = 6;

// Ids grow without reuse (AUTOINCREMENT), so a handle to a deleted key can
// never come to name a newer one. `fold` is the name in ASCII capitals: the
// unique indexes make names case-insensitive, `name` keeps the first spelling.
// Values enumerate by `seq`, which an upsert keeps.
constexpr const char* kSchemaSql = R"(
CREATE TABLE IF NOT EXISTS reg_key(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES reg_key(id),
  name TEXT NOT NULL,
  fold TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS reg_key_child ON reg_key(parent, fold);
CREATE TABLE IF NOT EXISTS reg_value(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL REFERENCES reg_key(id),
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS reg_value_name ON reg_value(key, fold);
CREATE INDEX IF NOT EXISTS reg_value_order ON reg_value(key);
PRAGMA user_version = 1;
PRAGMA application_id = 0x4E765267;
)";

// Counts what a database holds besides the store's own tables and indexes
// (sqlite_sequence comes with AUTOINCREMENT).
constexpr const char* kCountOthersSql =
    "SELECT count(*) FROM sqlite_master WHERE name NOT IN ('reg_key', 'reg_key_child', "
    "'reg_value', 'reg_value_name', 'reg_value_order', 'sqlite_sequence')";

// The words behind this thread's last failure, for RegistryFailureText().
thread_local std::string t_strFailure;

LONG Failed(LONG lError, std::string strReason) {
    t_strFailure = std::move(strReason);
    return lError;
}

std::string FileNamed(const std::string& strPath) {
    return "the registry file " + strPath;
}

// The number for an errno of opening or making the file; lOtherwise for one
// that says neither that it may not be written nor that its folder is
// missing. The file itself is made when it is not there, so a missing name
// is a missing folder, ERROR_PATH_NOT_FOUND, not the ERROR_FILE_NOT_FOUND of
// the errno table.
LONG OpenErrorOfErrno(int nErrno, LONG lOtherwise) {
    if (nErrno == ENOENT)
        return ERROR_PATH_NOT_FOUND;
    if (nErrno == EACCES || nErrno == EPERM || nErrno == EROFS || nErrno == ENOTDIR)
        return static_cast<LONG>(Win32ErrorOfErrno(nErrno, static_cast<DWORD>(lOtherwise)));
    return lOtherwise;
}

// That strPath cannot be written, and why, as the system says it.
std::string CannotWrite(const std::string& strPath) {
    const char* pszWhy =
        access(strPath.c_str(), W_OK) != 0 ? std::strerror(errno) : "it was opened read-only";
    return FileNamed(strPath) + " cannot be written: " + pszWhy;
}

std::string DiskFull(const std::string& strPath) {
    return "the disk holding " + FileNamed(strPath) + " is full";
}

std::string FoldName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return folded;
}

bool HasAccess(DWORD dwGranted, DWORD dwNeeded) {
    return (dwGranted & dwNeeded) == dwNeeded;
}

// Splits a sub-key path at "\"; an empty component is a bad parameter. A null
// or empty path is the key itself.
LONG SplitPath(const char* pszPath, std::vector<std::string_view>& parts) {
    parts.clear();
    if (!pszPath || !*pszPath)
        return ERROR_SUCCESS;
    std::string_view path(pszPath);
    std::size_t nStart = 0;
    while (nStart <= path.size()) {
        std::size_t nEnd = path.find('\\', nStart);
        if (nEnd == std::string_view::npos)
            nEnd = path.size();
        if (nEnd == nStart)
            return ERROR_INVALID_PARAMETER;
        parts.push_back(path.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
    }
    return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer whose size counts the terminator, as
// Win32 does; the count comes back without it, or the needed count with
// ERROR_MORE_DATA.
LONG CopyName(std::string_view name, char* pszBuffer, DWORD* pcchBuffer) {
    const DWORD cchName = static_cast<DWORD>(name.size());
    if (*pcchBuffer < cchName + 1) {
        *pcchBuffer = cchName;
        return ERROR_MORE_DATA;
    }
    if (!name.empty())
        std::memcpy(pszBuffer, name.data(), name.size());
    pszBuffer[name.size()] = '\0';
    *pcchBuffer = cchName;
    return ERROR_SUCCESS;
}

// Copies value data as RegQueryValueEx and RegEnumValue do: with no buffer
// only the size comes back.
LONG CopyData(const void* pvData, DWORD cbData, BYTE* pbBuffer, DWORD* pcbBuffer) {
    if (!pcbBuffer)
        return ERROR_SUCCESS;
    if (!pbBuffer) {
        *pcbBuffer = cbData;
        return ERROR_SUCCESS;
    }
    if (*pcbBuffer < cbData) {
        *pcbBuffer = cbData;
        return ERROR_MORE_DATA;
    }
    if (cbData)
        std::memcpy(pbBuffer, pvData, cbData);
    *pcbBuffer = cbData;
    return ERROR_SUCCESS;
}

// A cached prepared statement in use; resets it when the use ends.
class CQuery {
public:
    explicit CQuery(sqlite3_stmt* pStmt) : m_pStmt(pStmt) {}
    ~CQuery() {
        if (m_pStmt) {
            sqlite3_reset(m_pStmt);
            sqlite3_clear_bindings(m_pStmt);
        }
    }
    CQuery(const CQuery&) = delete;
    CQuery& operator=(const CQuery&) = delete;

    bool Ready() const { return m_pStmt != nullptr; }
    void Bind(int nIndex, sqlite3_int64 nValue) { sqlite3_bind_int64(m_pStmt, nIndex, nValue); }
    void BindText(int nIndex, std::string_view text) {
        sqlite3_bind_text64(m_pStmt, nIndex, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    }
    void BindBlob(int nIndex, const void* pvData, DWORD cbData) {
        // A null pointer would bind NULL; an empty value is an empty blob.
        static const BYTE kEmpty = 0;
        sqlite3_bind_blob64(m_pStmt, nIndex, cbData ? pvData : &kEmpty, cbData, SQLITE_TRANSIENT);
    }
    int Step() { return sqlite3_step(m_pStmt); }
    sqlite3_int64 Int(int nColumn) const { return sqlite3_column_int64(m_pStmt, nColumn); }
    std::string_view Text(int nColumn) const {
        const void* pv = sqlite3_column_blob(m_pStmt, nColumn);
        const int cb = sqlite3_column_bytes(m_pStmt, nColumn);
        return pv ? std::string_view(static_cast<const char*>(pv), static_cast<std::size_t>(cb))
                  : std::string_view();
    }
    bool IsInteger(int nColumn) const {
        return sqlite3_column_type(m_pStmt, nColumn) == SQLITE_INTEGER;
    }
    const void* Blob(int nColumn) const { return sqlite3_column_blob(m_pStmt, nColumn); }
    DWORD Bytes(int nColumn) const {
        return static_cast<DWORD>(sqlite3_column_bytes(m_pStmt, nColumn));
    }

private:
    sqlite3_stmt* m_pStmt;
};

// Where the last step of an enumeration ended. When the next index is asked
// for and nothing has been written since, by this connection or another, the
// next row is found from there instead of by counting from the first, so a
// whole enumeration costs one index walk instead of one per item.
struct EnumCursor {
    bool m_bValid = false;
    sqlite3_int64 m_nKeyId = 0;
    DWORD m_dwIndex = 0;
    sqlite3_int64 m_nDataVersion = 0;
    unsigned long m_nWrites = 0;
    // The row's place in its order: a value's creation number, a subkey's
    // folded name.
    std::variant<sqlite3_int64, std::string> m_place;
};

class CRegistryStore {
public:
    std::recursive_mutex m_mutex;
    EnumCursor m_valueCursor;
    EnumCursor m_keyCursor;

    // Every function below expects m_mutex held by the calling thread.

    LONG Open(const std::string& strPath);
    void Close();
    LONG EnsureOpen() { return m_pDb ? ERROR_SUCCESS : Open(RegistryFilePath()); }

    // Starts a transaction, or a savepoint inside this thread's transaction.
    LONG Begin();
    // Ends what Begin started: commits when lResult is ERROR_SUCCESS, else
    // rolls back. Returns the commit's own failure, if any.
    LONG End(LONG lResult);
    // Runs a rollback, keeping the reason of the failure it undoes.
    void Undo(const char* pszSql);
    int Depth() const { return m_nDepth; }
    bool OwnsTransaction() const { return m_nDepth > 0 && m_idOwner == std::this_thread::get_id(); }
    void SetOwner() { m_idOwner = std::this_thread::get_id(); }

    // Runs one write as one transaction (or savepoint).
    template <typename F> LONG Write(F&& fnWrite) {
        LONG lResult = Begin();
        if (lResult != ERROR_SUCCESS)
            return lResult;
        lResult = fnWrite();
        const LONG lEnd = End(lResult);
        return lResult != ERROR_SUCCESS ? lResult : lEnd;
    }

    // Checks a handle and finds its key row and depth. A null or unknown
    // handle is a bad parameter, a deleted key is not found.
    LONG Resolve(HKEY hKey, sqlite3_int64& nKeyId, DWORD& dwAccess, int& nDepth);
    LONG KeyExists(sqlite3_int64 nKeyId);
    // Follows a path below a key: ERROR_FILE_NOT_FOUND at the first missing name.
    LONG Walk(sqlite3_int64 nFrom, const std::vector<std::string_view>& parts,
              sqlite3_int64& nKeyId);
    LONG FindChild(sqlite3_int64 nParent, std::string_view name, sqlite3_int64& nKeyId);
    LONG AddChild(sqlite3_int64 nParent, std::string_view name, sqlite3_int64& nKeyId);
    LONG DeleteTree(sqlite3_int64 nKeyId);

    // Changes whenever another connection commits.
    LONG DataVersion(sqlite3_int64& nVersion);
    bool Continues(const EnumCursor& cursor, sqlite3_int64 nKeyId, DWORD dwIndex,
                   sqlite3_int64 nDataVersion) const {
        return cursor.m_bValid && cursor.m_nKeyId == nKeyId && dwIndex > 0 &&
               cursor.m_dwIndex + 1 == dwIndex && cursor.m_nDataVersion == nDataVersion &&
               cursor.m_nWrites == m_nWrites;
    }
    void Record(EnumCursor& cursor, sqlite3_int64 nKeyId, DWORD dwIndex,
                sqlite3_int64 nDataVersion) const {
        cursor.m_bValid = true;
        cursor.m_nKeyId = nKeyId;
        cursor.m_dwIndex = dwIndex;
        cursor.m_nDataVersion = nDataVersion;
        cursor.m_nWrites = m_nWrites;
    }

    // Opens a read transaction unless one (or a write) is open already;
    // true when EndRead must close it.
    bool BeginRead() {
        if (!m_pDb || m_nDepth > 0 || !sqlite3_get_autocommit(m_pDb))
            return false;
        return Exec("BEGIN") == ERROR_SUCCESS;
    }
    void EndRead() { Exec("COMMIT"); }

    // The read transactions of RegBeginReadTransaction: how many are open
    // (each holds m_mutex once) and whether the outermost opened SQLite's.
    void BeginReadBatch() {
        if (m_nReadBatches++ == 0)
            m_bBatchRead = BeginRead();
    }
    bool EndReadBatch() {
        if (m_nReadBatches == 0)
            return false;
        if (--m_nReadBatches == 0 && m_bBatchRead) {
            m_bBatchRead = false;
            EndRead();
        }
        return true;
    }

    RegChangeStamp ChangeStamp(sqlite3_int64 nDataVersion) const {
        return {m_nGeneration, nDataVersion, m_nOwnWrites};
    }

    HKEY NewHandle(sqlite3_int64 nKeyId, DWORD dwAccess, int nDepth);
    LONG FreeHandle(HKEY hKey);

    sqlite3_stmt* Statement(const char* pszSql);
    // The error number for a failed SQLite call on this connection.
    LONG Error(int nResult) const;
    LONG LastError() const { return Error(sqlite3_errcode(m_pDb)); }
    int Changes() const { return sqlite3_changes(m_pDb); }
    LONG Exec(const char* pszSql) {
        return Error(sqlite3_exec(m_pDb, pszSql, nullptr, nullptr, nullptr));
    }

private:
    // Reads what tells the store's databases from others before anything is
    // written: the mark, the schema version and what else the file holds.
    LONG CheckOwnership(sqlite3_int64& nMark, sqlite3_int64& nVersion);
    LONG ReadNumber(const char* pszSql, sqlite3_int64& nNumber);
    bool IsWriteAheadLogged() {
        CQuery query(Statement("PRAGMA journal_mode"));
        return query.Ready() && query.Step() == SQLITE_ROW && query.Text(0) == "wal";
    }

    sqlite3* m_pDb = nullptr;
    std::string m_strPath;
    std::chrono::steady_clock::time_point m_busySince;
    bool m_bReadOnly = false;
    unsigned m_nGeneration = 0;
    std::unordered_map<const char*, sqlite3_stmt*> m_mapStatements;
    std::unordered_set<RegKey*> m_setHandles;
    int m_nDepth = 0;
    unsigned long m_nWrites = 0; // writes begun on this connection
    // Writes begun and ended (committed or undone) on this connection:
    // SQLite's data version leaves out the connection's own.
    unsigned long long m_nOwnWrites = 0;
    int m_nReadBatches = 0;
    bool m_bBatchRead = false;
    std::thread::id m_idOwner;
    // Set when SQLite dropped this thread's whole transaction after a failed
    // write; the rest of the batch is refused and the commit reports it.
    LONG m_lLost = ERROR_SUCCESS;
    std::string m_strLost; // its reason in words
};

// Runs the reads of one call in one read transaction: one snapshot, and one
// round of WAL locking instead of one per statement.
class CReadScope {
public:
    explicit CReadScope(CRegistryStore& store, bool bWanted = true)
        : m_store(store), m_bOpen(bWanted && store.BeginRead()) {}
    ~CReadScope() {
        if (m_bOpen)
            m_store.EndRead();
    }
    CReadScope(const CReadScope&) = delete;
    CReadScope& operator=(const CReadScope&) = delete;

private:
    CRegistryStore& m_store;
    bool m_bOpen;
};

CRegistryStore& Store() {
    // Never destroyed: the monitor thread may still call in during exit.
    static CRegistryStore* pStore = new CRegistryStore;
    return *pStore;
}

// The store, for a call that starts this thread's failure reason afresh.
CRegistryStore& StoreForCall() {
    t_strFailure.clear();
    return Store();
}

// A call refused before it reaches the store: its reason is the number's own.
LONG MissingPointer() {
    t_strFailure.clear();
    return ERROR_INVALID_PARAMETER;
}

// SQLite's busy handler: tries again every millisecond for at most the busy
// time-out. SQLite's own waits grow to 100 ms, and a writer that commits
// back to back frees the file only for moments between its transactions,
// which so long a wait misses until it times out.
int WaitWhileBusy(void* pvSince, int nTries) {
    auto& since = *static_cast<std::chrono::steady_clock::time_point*>(pvSince);
    const auto now = std::chrono::steady_clock::now();
    if (nTries == 0)
        since = now;
    else if (now - since >= std::chrono::milliseconds(kBusyTimeoutMs))
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// Holds the setup lock of the files in strFolder, an flock of the folder:
// two openers of one fresh file that both switch it to WAL and make the
// tables at once can each hold a lock the other waits for, until both time
// out. The folder, not the file: closing another descriptor of the database
// would drop the fcntl locks SQLite holds on it. Waits at most the busy
// time-out; the lock goes with the descriptor. A folder that cannot be
// opened or locked leaves the setup unlocked, as before.
std::optional<CFileDescriptor> LockSetup(const std::filesystem::path& folder) {
    CFileDescriptor lock(open(folder.empty() ? "." : folder.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock.IsOpen())
        return lock;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    while (flock(lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return lock;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return lock;
}

// The one translation of SQLite's result codes to error numbers; failures
// of the file itself also leave their reason for RegistryFailureText().
LONG ErrorFromSqlite(int nResult, sqlite3* pDb, const std::string& strPath) {
    const int nPrimary = nResult & 0xff;
    if (nPrimary == SQLITE_OK || nPrimary == SQLITE_ROW || nPrimary == SQLITE_DONE)
        return ERROR_SUCCESS;
    const int nErrno = pDb ? sqlite3_system_errno(pDb) : 0;
    const std::string strSystem = nErrno ? std::strerror(nErrno) : sqlite3_errstr(nResult);
    switch (nPrimary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Failed(ERROR_LOCK_VIOLATION, "another process kept " + FileNamed(strPath) +
                                                " locked for over " +
                                                std::to_string(kBusyTimeoutMs / 1000) + " seconds");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Failed(ERROR_ACCESS_DENIED, CannotWrite(strPath));
    case SQLITE_NOMEM:
        return Failed(ERROR_NOT_ENOUGH_MEMORY, "the registry ran out of memory");
    case SQLITE_FULL:
        return Failed(ERROR_DISK_FULL, DiskFull(strPath));
    case SQLITE_TOOBIG:
        return Failed(ERROR_INVALID_PARAMETER, "the data is too big for the registry");
    case SQLITE_CORRUPT:
        return Failed(ERROR_REGISTRY_CORRUPT, FileNamed(strPath) + " is damaged");
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
        return Failed(ERROR_REGISTRY_CORRUPT, FileNamed(strPath) + " is not a registry database");
    case SQLITE_CANTOPEN:
        return Failed(OpenErrorOfErrno(nErrno, ERROR_OPEN_FAILED),
                      "cannot open " + FileNamed(strPath) + ": " + strSystem);
    default:
        // The shared-memory and journal files beside it fill a disk too.
        if (nErrno == ENOSPC || nErrno == EDQUOT)
            return Failed(ERROR_DISK_FULL, DiskFull(strPath));
        return Failed(ERROR_REGISTRY_IO_FAILED,
                      "cannot read or write " + FileNamed(strPath) + ": " + strSystem);
    }
}

LONG CRegistryStore::Error(int nResult) const {
    return ErrorFromSqlite(nResult, m_pDb, m_strPath);
}

sqlite3_stmt* CRegistryStore::Statement(const char* pszSql) {
    auto it = m_mapStatements.find(pszSql);
    if (it != m_mapStatements.end())
        return it->second;
    sqlite3_stmt* pStmt = nullptr;
    if (sqlite3_prepare_v3(m_pDb, pszSql, -1, SQLITE_PREPARE_PERSISTENT, &pStmt, nullptr) !=
        SQLITE_OK)
        return nullptr;
    m_mapStatements.emplace(pszSql, pStmt);
    return pStmt;
}

LONG CRegistryStore::ReadNumber(const char* pszSql, sqlite3_int64& nNumber) {
    CQuery query(Statement(pszSql));
    const int nResult = query.Ready() ? query.Step() : sqlite3_errcode(m_pDb);
    if (nResult != SQLITE_ROW)
        return Error(nResult);
    nNumber = query.Int(0);
    return ERROR_SUCCESS;
}

LONG CRegistryStore::CheckOwnership(sqlite3_int64& nMark, sqlite3_int64& nVersion) {
    // The first read takes the header: a file that is no database fails here.
    sqlite3_int64 cOthers = 0;
    LONG lResult = ReadNumber("PRAGMA application_id", nMark);
    if (lResult == ERROR_SUCCESS)
        lResult = ReadNumber("PRAGMA user_version", nVersion);
    if (lResult == ERROR_SUCCESS && nMark != kApplicationId)
        lResult = ReadNumber(kCountOthersSql, cOthers);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    // Unmarked, it is the store's only while it holds nothing of another's.
    if (nMark != kApplicationId && (nMark != 0 || cOthers != 0))
        return Failed(ERROR_REGISTRY_CORRUPT,
                      FileNamed(m_strPath) + " is the database of another program");
    if (nVersion != 0 && nVersion != kSchemaVersion)
        return Failed(ERROR_REGISTRY_CORRUPT, FileNamed(m_strPath) + " is of registry version " +
                                                  std::to_string(nVersion) +
                                                  ", which this program does not read");
    return ERROR_SUCCESS;
}

LONG CRegistryStore::Open(const std::string& strPath) {
    Close();
    if (strPath.empty())
        return ERROR_PATH_NOT_FOUND;
    std::error_code ecFolder;
    const std::filesystem::path folder = std::filesystem::path(strPath).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, ecFolder);

    // SQLite says no more of these than that it cannot open the file.
    struct stat st;
    const bool bExisted = stat(strPath.c_str(), &st) == 0;
    if (bExisted && S_ISDIR(st.st_mode))
        return Failed(ERROR_OPEN_FAILED, FileNamed(strPath) + " is a folder");
    if (!bExisted && ecFolder)
        return Failed(ERROR_PATH_NOT_FOUND, "cannot make the folder of " + FileNamed(strPath) +
                                                ": " + ecFolder.message());
    if (!bExisted && access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) {
        const int nErrno = errno;
        return Failed(OpenErrorOfErrno(nErrno, ERROR_ACCESS_DENIED),
                      "cannot make " + FileNamed(strPath) + ": " + std::strerror(nErrno));
    }

    sqlite3* pDb = nullptr;
    int nResult =
        sqlite3_open_v2(strPath.c_str(), &pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (nResult != SQLITE_OK) {
        const LONG lError = ErrorFromSqlite(nResult, pDb, strPath);
        sqlite3_close(pDb);
        return lError;
    }
    m_pDb = pDb;
    m_strPath = strPath;
    ++m_nGeneration;
    sqlite3_extended_result_codes(m_pDb, 1);
    sqlite3_busy_handler(m_pDb, WaitWhileBusy, &m_busySince);
    m_bReadOnly = sqlite3_db_readonly(m_pDb, "main") == 1;

    const std::optional<CFileDescriptor> setupLock = LockSetup(folder);
    if (!setupLock) {
        Close();
        return ErrorFromSqlite(SQLITE_BUSY, nullptr, strPath);
    }
    sqlite3_int64 nMark = 0;
    sqlite3_int64 nVersion = 0;
    const LONG lOwnership = CheckOwnership(nMark, nVersion);
    if (lOwnership != ERROR_SUCCESS) {
        Close();
        return lOwnership;
    }
    if (!m_bReadOnly) {
        // Durable commits: a write reported done survives a crash of the machine.
        // The switch takes the file whole, so it is asked for only once: every
        // later opener finds WAL already set and does not wait on the others.
        if (!IsWriteAheadLogged())
            Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
    }
    // A new database gets the tables, the roots and the mark; one made before
    // the mark only the mark, where it may be written.
    const bool bNew = nVersion == 0;
    if (bNew || (nMark != kApplicationId && !m_bReadOnly)) {
        LONG lResult = Write([&] {
            LONG lError = Exec(kSchemaSql);
            for (const RootKey& root : kRoots) {
                if (lError != ERROR_SUCCESS)
                    break;
                CQuery query(Statement("INSERT OR IGNORE INTO reg_key(id, parent, name, fold) "
                                       "VALUES (?1, NULL, ?2, ?2)"));
                if (!query.Ready())
                    return LastError();
                query.Bind(1, root.m_nKeyId);
                query.BindText(2, root.m_pszName);
                lError = Error(query.Step());
            }
            return lError;
        });
        if (lResult != ERROR_SUCCESS) {
            Close();
            return lResult;
        }
    }
    return ERROR_SUCCESS;
}

void CRegistryStore::Close() {
    if (!m_pDb)
        return;
    // A transaction left open by this thread is rolled back with the connection.
    while (m_nDepth > 0) {
        --m_nDepth;
        m_mutex.unlock();
    }
    while (m_nReadBatches > 0) {
        --m_nReadBatches;
        m_mutex.unlock();
    }
    m_bBatchRead = false;
    m_lLost = ERROR_SUCCESS;
    m_strLost.clear();
    for (auto& [pszSql, pStmt] : m_mapStatements)
        sqlite3_finalize(pStmt);
    m_mapStatements.clear();
    sqlite3_close(m_pDb);
    m_pDb = nullptr;
    m_valueCursor = EnumCursor();
    m_keyCursor = EnumCursor();
    m_bReadOnly = false;
}

LONG CRegistryStore::Begin() {
    if (m_bReadOnly)
        return Failed(ERROR_ACCESS_DENIED, CannotWrite(m_strPath));
    if (m_nDepth > 0 && m_lLost != ERROR_SUCCESS)
        return Failed(m_lLost, m_strLost);
    ++m_nWrites;
    ++m_nOwnWrites;
    // A write cannot join the snapshot of a read transaction: that ends here.
    if (m_nDepth == 0 && m_bBatchRead) {
        m_bBatchRead = false;
        EndRead();
    }
    // IMMEDIATE takes the write lock now, waiting out other writers, so the
    // reads inside see the state the write lands on.
    const LONG lResult = Exec(m_nDepth == 0 ? "BEGIN IMMEDIATE" : "SAVEPOINT nested");
    if (lResult != ERROR_SUCCESS)
        return lResult;
    if (m_nDepth == 0)
        m_lLost = ERROR_SUCCESS;
    ++m_nDepth;
    return ERROR_SUCCESS;
}

void CRegistryStore::Undo(const char* pszSql) {
    // The failure being undone is the one to report, not the undoing's own.
    std::string strReason = t_strFailure;
    Exec(pszSql);
    t_strFailure = std::move(strReason);
}

LONG CRegistryStore::End(LONG lResult) {
    ++m_nOwnWrites;
    const bool bGone = sqlite3_get_autocommit(m_pDb) != 0;
    if (bGone && lResult != ERROR_SUCCESS && m_lLost == ERROR_SUCCESS) {
        m_lLost = lResult;
        m_strLost = t_strFailure;
    }
    --m_nDepth;
    if (m_nDepth > 0) {
        if (bGone)
            return lResult == ERROR_SUCCESS ? Failed(m_lLost, m_strLost) : ERROR_SUCCESS;
        if (lResult == ERROR_SUCCESS)
            return Exec("RELEASE nested");
        Undo("ROLLBACK TO nested");
        Undo("RELEASE nested");
        return ERROR_SUCCESS;
    }
    const LONG lLost = m_lLost;
    m_lLost = ERROR_SUCCESS;
    if (bGone && lResult == ERROR_SUCCESS)
        return lLost ? Failed(lLost, m_strLost)
                     : Failed(ERROR_REGISTRY_IO_FAILED,
                              "the transaction on " + FileNamed(m_strPath) + " was lost");
    if (bGone)
        return ERROR_SUCCESS;
    if (lResult == ERROR_SUCCESS && lLost == ERROR_SUCCESS) {
        const LONG lCommit = Exec("COMMIT");
        if (lCommit == ERROR_SUCCESS)
            return ERROR_SUCCESS;
        if (!sqlite3_get_autocommit(m_pDb))
            Undo("ROLLBACK");
        return lCommit;
    }
    Undo("ROLLBACK");
    return lResult == ERROR_SUCCESS ? Failed(lLost, m_strLost) : ERROR_SUCCESS;
}

LONG CRegistryStore::Resolve(HKEY hKey, sqlite3_int64& nKeyId, DWORD& dwAccess, int& nDepth) {
    if (!hKey)
        return ERROR_INVALID_PARAMETER;
    const auto uHandle = reinterpret_cast<std::uintptr_t>(hKey);
    for (const RootKey& root : kRoots) {
        if (root.m_uHandle == uHandle) {
            nKeyId = root.m_nKeyId;
            dwAccess = KEY_ALL_ACCESS;
            nDepth = 0;
            return ERROR_SUCCESS;
        }
    }
    // Only handles found in the set are dereferenced.
    if (!m_setHandles.count(hKey) || hKey->m_nStore != m_nGeneration)
        return ERROR_INVALID_PARAMETER;
    nKeyId = hKey->m_nKeyId;
    dwAccess = hKey->m_dwAccess;
    nDepth = hKey->m_nDepth;
    return KeyExists(nKeyId);
}

LONG CRegistryStore::KeyExists(sqlite3_int64 nKeyId) {
    CQuery query(Statement("SELECT 1 FROM reg_key WHERE id = ?1"));
    if (!query.Ready())
        return LastError();
    query.Bind(1, nKeyId);
    const int nResult = query.Step();
    if (nResult == SQLITE_ROW)
        return ERROR_SUCCESS;
    return nResult == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : Error(nResult);
}

LONG CRegistryStore::FindChild(sqlite3_int64 nParent, std::string_view name,
                               sqlite3_int64& nKeyId) {
    CQuery query(Statement("SELECT id FROM reg_key WHERE parent = ?1 AND fold = ?2"));
    if (!query.Ready())
        return LastError();
    query.Bind(1, nParent);
    query.BindText(2, FoldName(name));
    const int nResult = query.Step();
    if (nResult == SQLITE_ROW) {
        nKeyId = query.Int(0);
        return ERROR_SUCCESS;
    }
    return nResult == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : Error(nResult);
}

LONG CRegistryStore::Walk(sqlite3_int64 nFrom, const std::vector<std::string_view>& parts,
                          sqlite3_int64& nKeyId) {
    nKeyId = nFrom;
    for (std::string_view name : parts) {
        const LONG lResult = FindChild(nKeyId, name, nKeyId);
        if (lResult != ERROR_SUCCESS)
            return lResult;
    }
    return ERROR_SUCCESS;
}

LONG CRegistryStore::AddChild(sqlite3_int64 nParent, std::string_view name, sqlite3_int64& nKeyId) {
    CQuery query(Statement("INSERT INTO reg_key(parent, name, fold) VALUES (?1, ?2, ?3)"));
    if (!query.Ready())
        return LastError();
    query.Bind(1, nParent);
    query.BindText(2, name);
    query.BindText(3, FoldName(name));
    const int nResult = query.Step();
    if (nResult != SQLITE_DONE)
        return Error(nResult);
    nKeyId = sqlite3_last_insert_rowid(m_pDb);
    return ERROR_SUCCESS;
}

LONG CRegistryStore::DeleteTree(sqlite3_int64 nKeyId) {
    // Values first: their rows are found through the key rows.
    static constexpr const char* kDeleteValues =
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
        "SELECT k.id FROM reg_key k JOIN tree ON k.parent = tree.id) "
        "DELETE FROM reg_value WHERE key IN tree";
    static constexpr const char* kDeleteKeys =
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
        "SELECT k.id FROM reg_key k JOIN tree ON k.parent = tree.id) "
        "DELETE FROM reg_key WHERE id IN tree";
    for (const char* pszSql : {kDeleteValues, kDeleteKeys}) {
        CQuery query(Statement(pszSql));
        if (!query.Ready())
            return LastError();
        query.Bind(1, nKeyId);
        const int nResult = query.Step();
        if (nResult != SQLITE_DONE)
            return Error(nResult);
    }
    return ERROR_SUCCESS;
}

LONG CRegistryStore::DataVersion(sqlite3_int64& nVersion) {
    CQuery query(Statement("PRAGMA data_version"));
    if (!query.Ready())
        return LastError();
    const int nResult = query.Step();
    if (nResult != SQLITE_ROW)
        return Error(nResult);
    nVersion = query.Int(0);
    return ERROR_SUCCESS;
}

HKEY CRegistryStore::NewHandle(sqlite3_int64 nKeyId, DWORD dwAccess, int nDepth) {
    // MAXIMUM_ALLOWED: nothing here is protected, so every right is allowed.
    if (dwAccess & 0x02000000u)
        dwAccess |= KEY_ALL_ACCESS;
    HKEY hKey = new RegKey{nKeyId, dwAccess, nDepth, m_nGeneration};
    m_setHandles.insert(hKey);
    return hKey;
}

LONG CRegistryStore::FreeHandle(HKEY hKey) {
    if (!hKey)
        return ERROR_INVALID_PARAMETER;
    const auto uHandle = reinterpret_cast<std::uintptr_t>(hKey);
    for (const RootKey& root : kRoots)
        if (root.m_uHandle == uHandle)
            return ERROR_SUCCESS;
    auto it = m_setHandles.find(hKey);
    if (it == m_setHandles.end())
        return ERROR_INVALID_PARAMETER;
    m_setHandles.erase(it);
    delete hKey;
    return ERROR_SUCCESS;
}

} // namespace

std::string RegistryFilePath() {
    const char* pszExplicit = std::getenv("NIVLOR_REGISTRY");
    if (pszExplicit && *pszExplicit)
        return pszExplicit;
    const std::string strData = UserDataFolder();
    return strData.empty() ? std::string() : strData + "/nivlor/registry.db";
}

LONG OpenRegistryStore(const std::string& path) {
    CRegistryStore& store = StoreForCall();
    std::lock_guard lock(store.m_mutex);
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    return store.Open(path);
}

void CloseRegistryStore() {
    CRegistryStore& store = Store();
    std::lock_guard lock(store.m_mutex);
    store.Close();
}

LONG RegBeginTransaction() {
    CRegistryStore& store = StoreForCall();
    store.m_mutex.lock();
    LONG lResult = store.EnsureOpen();
    if (lResult == ERROR_SUCCESS)
        lResult = store.Begin();
    if (lResult != ERROR_SUCCESS) {
        store.m_mutex.unlock();
        return lResult;
    }
    // The mutex stays locked until the matching commit or rollback.
    store.SetOwner();
    return ERROR_SUCCESS;
}

LONG RegBeginReadTransaction() {
    CRegistryStore& store = StoreForCall();
    store.m_mutex.lock();
    const LONG lResult = store.EnsureOpen();
    if (lResult != ERROR_SUCCESS) {
        store.m_mutex.unlock();
        return lResult;
    }
    // The mutex stays locked until the matching end.
    store.BeginReadBatch();
    return ERROR_SUCCESS;
}

LONG RegEndReadTransaction() {
    CRegistryStore& store = Store();
    std::lock_guard lock(store.m_mutex);
    if (!store.EndReadBatch())
        return ERROR_INVALID_PARAMETER;
    store.m_mutex.unlock(); // the lock taken by RegBeginReadTransaction
    return ERROR_SUCCESS;
}

LONG RegQueryChangeStamp(RegChangeStamp& stamp) {
    CRegistryStore& store = StoreForCall();
    std::lock_guard lock(store.m_mutex);
    sqlite3_int64 nDataVersion = 0;
    LONG lResult = store.EnsureOpen();
    if (lResult == ERROR_SUCCESS)
        lResult = store.DataVersion(nDataVersion);
    if (lResult == ERROR_SUCCESS)
        stamp = store.ChangeStamp(nDataVersion);
    return lResult;
}

namespace {

LONG EndTransaction(bool bCommit) {
    CRegistryStore& store = bCommit ? StoreForCall() : Store();
    std::lock_guard lock(store.m_mutex);
    if (!store.OwnsTransaction())
        return ERROR_INVALID_PARAMETER;
    // A rollback asked for is a failure of the batch, not of the call.
    const LONG lResult = store.End(bCommit ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
    store.m_mutex.unlock(); // the lock taken by RegBeginTransaction
    return bCommit ? lResult : ERROR_SUCCESS;
}

} // namespace

LONG RegCommitTransaction() {
    return EndTransaction(true);
}
LONG RegRollbackTransaction() {
    return EndTransaction(false);
}

std::string RegistryFailureText() {
    return t_strFailure;
}

namespace {

enum class CallKind { kRead, kWrite };

// The start every call on a key shares, under the store's lock: the store
// opened, for a read one snapshot of the database, the handle resolved and
// checked for the right the call needs (0: none), and the sub-key path split.
// m_lResult is the first failure; the lock and the snapshot last as long as
// the object, so it comes before the call's own queries.
struct CKeyCall {
    CKeyCall(CallKind kind, HKEY hKey, const char* pszSubKey, DWORD dwNeeded)
        : m_store(StoreForCall()), m_lock(m_store.m_mutex), m_lResult(m_store.EnsureOpen()),
          m_read(m_store, kind == CallKind::kRead) {
        if (m_lResult == ERROR_SUCCESS)
            m_lResult = m_store.Resolve(hKey, m_nKeyId, m_dwAccess, m_nDepth);
        if (m_lResult == ERROR_SUCCESS)
            m_lResult = SplitPath(pszSubKey, m_parts);
        if (m_lResult == ERROR_SUCCESS && !HasAccess(m_dwAccess, dwNeeded))
            m_lResult = ERROR_ACCESS_DENIED;
    }
    CKeyCall(const CKeyCall&) = delete;
    CKeyCall& operator=(const CKeyCall&) = delete;

    // In this order: the snapshot begins once the store is open.
    CRegistryStore& m_store;
    std::lock_guard<std::recursive_mutex> m_lock;
    LONG m_lResult;
    CReadScope m_read;
    sqlite3_int64 m_nKeyId = 0;
    DWORD m_dwAccess = 0;
    int m_nDepth = 0; // of the handle's key
    std::vector<std::string_view> m_parts;
    // The depth of the key the sub-key path names.
    int PathDepth() const { return m_nDepth + static_cast<int>(m_parts.size()); }
};

} // namespace

LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD, DWORD samDesired, HKEY* phkResult) {
    if (!phkResult)
        return MissingPointer();
    *phkResult = nullptr;
    CKeyCall call(CallKind::kRead, hKey, lpSubKey, 0);
    LONG lResult = call.m_lResult;
    sqlite3_int64 nKeyId = 0;
    if (lResult == ERROR_SUCCESS)
        lResult = call.m_store.Walk(call.m_nKeyId, call.m_parts, nKeyId);
    if (lResult == ERROR_SUCCESS)
        *phkResult = call.m_store.NewHandle(nKeyId, samDesired, call.PathDepth());
    return lResult;
}

LONG RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD samDesired, HKEY* phkResult,
                    DWORD* lpdwDisposition) {
    if (!phkResult)
        return MissingPointer();
    *phkResult = nullptr;
    CKeyCall call(CallKind::kWrite, hKey, lpSubKey, 0);
    if (call.m_lResult != ERROR_SUCCESS)
        return call.m_lResult;
    CRegistryStore& store = call.m_store;
    const sqlite3_int64 nBase = call.m_nKeyId;
    const std::vector<std::string_view>& parts = call.m_parts;

    sqlite3_int64 nKeyId = 0;
    DWORD dwDisposition = REG_OPENED_EXISTING_KEY;
    LONG lResult = store.Walk(nBase, parts, nKeyId);
    if (lResult == ERROR_FILE_NOT_FOUND) {
        // Only a key that must be made needs the right to make it.
        if (!HasAccess(call.m_dwAccess, KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        // Walks of a tree stop at this depth, so a deeper key could be made
        // but never listed or exported.
        if (call.PathDepth() > kMaxKeyDepth)
            return Failed(ERROR_INVALID_PARAMETER, "a key may lie at most " +
                                                       std::to_string(kMaxKeyDepth) +
                                                       " levels below its root");
        // Walked again inside the transaction: another process may have
        // created or deleted part of the path meanwhile.
        lResult = store.Write([&] {
            LONG lStep = store.KeyExists(nBase);
            nKeyId = nBase;
            for (std::size_t i = 0; lStep == ERROR_SUCCESS && i < parts.size(); ++i) {
                lStep = store.FindChild(nKeyId, parts[i], nKeyId);
                if (lStep == ERROR_FILE_NOT_FOUND) {
                    lStep = store.AddChild(nKeyId, parts[i], nKeyId);
                    dwDisposition = REG_CREATED_NEW_KEY;
                }
            }
            return lStep;
        });
    }
    if (lResult != ERROR_SUCCESS)
        return lResult;
    *phkResult = store.NewHandle(nKeyId, samDesired, call.PathDepth());
    if (lpdwDisposition)
        *lpdwDisposition = dwDisposition;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) {
    CRegistryStore& store = Store();
    std::lock_guard lock(store.m_mutex);
    return store.FreeHandle(hKey);
}

namespace {

// What sets the two enumerations apart: the right they need, their cursor and
// their queries. ?1 is the key; ?2 the index to count to from the first row,
// or the place of the row to continue after. Each query gives the row's place
// in the order as its first column.
struct EnumKind {
    DWORD m_dwNeeded;
    EnumCursor CRegistryStore::*m_pCursor;
    const char* m_pszAtIndex;
    const char* m_pszAfter;
};

constexpr EnumKind kValueEnum{
    KEY_QUERY_VALUE, &CRegistryStore::m_valueCursor,
    "SELECT seq, name, type, data FROM reg_value WHERE key = ?1 ORDER BY seq LIMIT 1 OFFSET ?2",
    "SELECT seq, name, type, data FROM reg_value WHERE key = ?1 AND seq > ?2 "
    "ORDER BY seq LIMIT 1"};

constexpr EnumKind kSubKeyEnum{
    KEY_ENUMERATE_SUB_KEYS, &CRegistryStore::m_keyCursor,
    "SELECT fold, name FROM reg_key WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2",
    "SELECT fold, name FROM reg_key WHERE parent = ?1 AND fold > ?2 ORDER BY fold LIMIT 1"};

// Finds the row at dwIndex of the key's enumeration, from the cursor when the
// call continues the last one, records it in the cursor and hands it to
// fnCopy, which fills the caller's buffers and gives the call's result.
template <typename F> LONG EnumStep(const EnumKind& kind, HKEY hKey, DWORD dwIndex, F&& fnCopy) {
    CKeyCall call(CallKind::kRead, hKey, nullptr, kind.m_dwNeeded);
    if (call.m_lResult != ERROR_SUCCESS)
        return call.m_lResult;
    CRegistryStore& store = call.m_store;
    const sqlite3_int64 nKeyId = call.m_nKeyId;

    sqlite3_int64 nVersion = 0;
    const LONG lResult = store.DataVersion(nVersion);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    EnumCursor& cursor = store.*kind.m_pCursor;
    const bool bNext = store.Continues(cursor, nKeyId, dwIndex, nVersion);
    CQuery query(store.Statement(bNext ? kind.m_pszAfter : kind.m_pszAtIndex));
    if (!query.Ready())
        return store.LastError();
    query.Bind(1, nKeyId);
    if (!bNext)
        query.Bind(2, dwIndex);
    else if (const auto* pnSeq = std::get_if<sqlite3_int64>(&cursor.m_place))
        query.Bind(2, *pnSeq);
    else
        query.BindText(2, std::get<std::string>(cursor.m_place));
    const int nStep = query.Step();
    cursor.m_bValid = false;
    if (nStep == SQLITE_DONE)
        return ERROR_NO_MORE_ITEMS;
    if (nStep != SQLITE_ROW)
        return store.Error(nStep);
    store.Record(cursor, nKeyId, dwIndex, nVersion);
    if (query.IsInteger(0))
        cursor.m_place = query.Int(0);
    else
        cursor.m_place = std::string(query.Text(0));
    return fnCopy(query);
}

} // namespace

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName, DWORD* lpType,
                  BYTE* lpData, DWORD* lpcbData) {
    if (!lpValueName || !lpcchValueName || (lpData && !lpcbData))
        return MissingPointer();
    return EnumStep(kValueEnum, hKey, dwIndex, [&](const CQuery& row) {
        const LONG lName = CopyName(row.Text(1), lpValueName, lpcchValueName);
        if (lpType)
            *lpType = static_cast<DWORD>(row.Int(2));
        const LONG lData = CopyData(row.Blob(3), row.Bytes(3), lpData, lpcbData);
        return lName != ERROR_SUCCESS ? lName : lData;
    });
}

LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName) {
    if (!lpName || !lpcchName)
        return MissingPointer();
    return EnumStep(kSubKeyEnum, hKey, dwIndex,
                    [&](const CQuery& row) { return CopyName(row.Text(1), lpName, lpcchName); });
}

LONG RegQueryValueEx(HKEY hKey, const char* lpValueName, DWORD* lpType, BYTE* lpData,
                     DWORD* lpcbData) {
    if (lpData && !lpcbData)
        return MissingPointer();
    CKeyCall call(CallKind::kRead, hKey, nullptr, KEY_QUERY_VALUE);
    if (call.m_lResult != ERROR_SUCCESS)
        return call.m_lResult;
    CRegistryStore& store = call.m_store;
    const sqlite3_int64 nKeyId = call.m_nKeyId;

    CQuery query(store.Statement("SELECT type, data FROM reg_value WHERE key = ?1 AND fold = ?2"));
    if (!query.Ready())
        return store.LastError();
    query.Bind(1, nKeyId);
    query.BindText(2, FoldName(lpValueName ? lpValueName : ""));
    const int nStep = query.Step();
    if (nStep == SQLITE_DONE)
        return ERROR_FILE_NOT_FOUND;
    if (nStep != SQLITE_ROW)
        return store.Error(nStep);
    if (lpType)
        *lpType = static_cast<DWORD>(query.Int(0));
    return CopyData(query.Blob(1), query.Bytes(1), lpData, lpcbData);
}

LONG RegSetValueEx(HKEY hKey, const char* lpValueName, DWORD dwType, const BYTE* lpData,
                   DWORD cbData) {
    if (!lpData && cbData)
        return MissingPointer();
    CKeyCall call(CallKind::kWrite, hKey, nullptr, KEY_SET_VALUE);
    if (call.m_lResult != ERROR_SUCCESS)
        return call.m_lResult;
    CRegistryStore& store = call.m_store;
    const sqlite3_int64 nKeyId = call.m_nKeyId;

    const std::string_view name = lpValueName ? lpValueName : "";
    return store.Write([&] {
        LONG lStep = store.KeyExists(nKeyId);
        if (lStep != ERROR_SUCCESS)
            return lStep;
        // The upsert keeps a rewritten value's row, so its place and first
        // spelling stay.
        CQuery query(store.Statement(
            "INSERT INTO reg_value(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
            "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data"));
        if (!query.Ready())
            return store.LastError();
        query.Bind(1, nKeyId);
        query.BindText(2, name);
        query.BindText(3, FoldName(name));
        query.Bind(4, dwType);
        query.BindBlob(5, lpData, cbData);
        return store.Error(query.Step());
    });
}

LONG RegDeleteValue(HKEY hKey, const char* lpValueName) {
    CKeyCall call(CallKind::kWrite, hKey, nullptr, KEY_SET_VALUE);
    if (call.m_lResult != ERROR_SUCCESS)
        return call.m_lResult;
    CRegistryStore& store = call.m_store;
    const sqlite3_int64 nKeyId = call.m_nKeyId;

    const std::string strFold = FoldName(lpValueName ? lpValueName : "");
    return store.Write([&] {
        CQuery query(store.Statement("DELETE FROM reg_value WHERE key = ?1 AND fold = ?2"));
        if (!query.Ready())
            return store.LastError();
        query.Bind(1, nKeyId);
        query.BindText(2, strFold);
        const int nStep = query.Step();
        if (nStep != SQLITE_DONE)
            return store.Error(nStep);
        return store.Changes() > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LONG RegDeleteKey(HKEY hKey, const char* lpSubKey) {
    if (!lpSubKey)
        return MissingPointer();
    // As on Windows, the rights of the parent handle do not matter here.
    CKeyCall call(CallKind::kWrite, hKey, lpSubKey, 0);
    if (call.m_lResult != ERROR_SUCCESS)
        return call.m_lResult;
    CRegistryStore& store = call.m_store;
    const sqlite3_int64 nBase = call.m_nKeyId;
    const std::vector<std::string_view>& parts = call.m_parts;
    return store.Write([&] {
        sqlite3_int64 nKeyId = 0;
        LONG lStep = store.KeyExists(nBase);
        if (lStep == ERROR_SUCCESS)
            lStep = store.Walk(nBase, parts, nKeyId);
        if (lStep != ERROR_SUCCESS)
            return lStep;
        if (nKeyId <= kLastRootId)
            return ERROR_ACCESS_DENIED;
        return store.DeleteTree(nKeyId);
    });
}

LONG RegQueryInfoKey(HKEY hKey, DWORD* lpcSubKeys, DWORD* lpcchMaxSubKeyLen, DWORD* lpcValues,
                     DWORD* lpcchMaxValueNameLen, DWORD* lpcbMaxValueLen) {
    CKeyCall call(CallKind::kRead, hKey, nullptr, KEY_QUERY_VALUE);
    if (call.m_lResult != ERROR_SUCCESS)
        return call.m_lResult;
    CRegistryStore& store = call.m_store;
    const sqlite3_int64 nKeyId = call.m_nKeyId;

    // Lengths in bytes: names are single-byte text.
    CQuery keys(store.Statement("SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) "
                                "FROM reg_key WHERE parent = ?1"));
    CQuery values(store.Statement("SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), "
                                  "coalesce(max(length(data)), 0) FROM reg_value WHERE key = ?1"));
    if (!keys.Ready() || !values.Ready())
        return store.LastError();
    keys.Bind(1, nKeyId);
    values.Bind(1, nKeyId);
    int nStep = keys.Step();
    if (nStep != SQLITE_ROW)
        return store.Error(nStep);
    nStep = values.Step();
    if (nStep != SQLITE_ROW)
        return store.Error(nStep);
    if (lpcSubKeys)
        *lpcSubKeys = static_cast<DWORD>(keys.Int(0));
    if (lpcchMaxSubKeyLen)
        *lpcchMaxSubKeyLen = static_cast<DWORD>(keys.Int(1));
    if (lpcValues)
        *lpcValues = static_cast<DWORD>(values.Int(0));
    if (lpcchMaxValueNameLen)
        *lpcchMaxValueNameLen = static_cast<DWORD>(values.Int(1));
    if (lpcbMaxValueLen)
        *lpcbMaxValueLen = static_cast<DWORD>(values.Int(2));
    return ERROR_SUCCESS;
}

} // namespace nivlor
