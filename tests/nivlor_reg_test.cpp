// nivlor-reg as a user runs it: the built program on a registry database of
// the test's own, its output, error lines and exit status; and the .reg
// reader and writer on their own where that shows a fault more plainly.
#include "platform/reg_file.h"
#include "support/temp_registry.h"
#include "support/text_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace nivlor {
namespace {

using test::ReadWholeFile;

const std::string kProgram = std::string(NIVLOR_BINARY_DIR) + "/tools/nivlor-reg";
const std::string kSuccess = "The operation completed successfully.\n";
const std::string kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";

struct RunResult {
    int nStatus = -1;
    std::string strOut;
    std::string strErr;
};

// Runs nivlor-reg with the arguments and the standard input text; the child
// inherits NIVLOR_REGISTRY from the fixture. Gives up after 60 seconds.
RunResult RunReg(const std::vector<std::string>& aArgs, const std::string& strInput = "") {
    RunResult result;
    int aIn[2], aOut[2], aErr[2];
    if (pipe2(aIn, O_CLOEXEC) != 0 || pipe2(aOut, O_CLOEXEC) != 0 || pipe2(aErr, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, aIn[0], 0);
    posix_spawn_file_actions_adddup2(&actions, aOut[1], 1);
    posix_spawn_file_actions_adddup2(&actions, aErr[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kProgram.c_str()));
    for (const std::string& str : aArgs)
        argv.push_back(const_cast<char*>(str.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int nSpawn = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(aIn[0]);
    close(aOut[1]);
    close(aErr[1]);
    if (nSpawn != 0) {
        close(aIn[1]);
        close(aOut[0]);
        close(aErr[0]);
        return result;
    }
    // The inputs are far below a pipe's capacity.
    signal(SIGPIPE, SIG_IGN);
    if (!strInput.empty() && write(aIn[1], strInput.data(), strInput.size()) < 0)
        ADD_FAILURE() << "cannot write the standard input";
    close(aIn[1]);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd aPoll[2] = {{aOut[0], POLLIN, 0}, {aErr[0], POLLIN, 0}};
    std::string* apText[2] = {&result.strOut, &result.strErr};
    int cOpen = 2;
    for (int nRound = 0; cOpen > 0 && nRound < 100000; ++nRound) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "nivlor-reg did not finish";
            kill(pid, SIGKILL);
            break;
        }
        if (poll(aPoll, 2, 1000) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (aPoll[i].fd < 0 || !(aPoll[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char ach[4096];
            ssize_t n = read(aPoll[i].fd, ach, sizeof ach);
            if (n > 0) {
                apText[i]->append(ach, static_cast<size_t>(n));
            } else {
                close(aPoll[i].fd);
                aPoll[i].fd = -1;
                --cOpen;
            }
        }
    }
    for (pollfd& p : aPoll) {
        if (p.fd >= 0)
            close(p.fd);
    }
    int nWait = 0;
    if (waitpid(pid, &nWait, 0) == pid && WIFEXITED(nWait))
        result.nStatus = WEXITSTATUS(nWait);
    return result;
}

void WriteWholeFile(const std::string& strPath, const std::string& strText) {
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    file << strText;
}

int CountLines(const std::string& str) {
    return static_cast<int>(std::count(str.begin(), str.end(), '\n'));
}

class NivlorRegTest : public ::testing::Test {
protected:
    std::string File(const std::string& strName) const {
        return m_registry.Folder() + "/" + strName;
    }

    // Every row of every table of the database, sorted: any change made
    // through any path shows as a difference.
    std::string DumpDatabase() const {
        sqlite3* pDb = nullptr;
        std::string strDump;
        if (sqlite3_open_v2(m_registry.DatabasePath().c_str(), &pDb, SQLITE_OPEN_READONLY,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(pDb);
            ADD_FAILURE() << "cannot open the database";
            return strDump;
        }
        std::vector<std::string> aTables;
        sqlite3_stmt* pStmt = nullptr;
        sqlite3_prepare_v2(pDb, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
                           -1, &pStmt, nullptr);
        while (pStmt && sqlite3_step(pStmt) == SQLITE_ROW)
            aTables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(pStmt, 0)));
        sqlite3_finalize(pStmt);
        for (const std::string& strTable : aTables) {
            std::string strQuoted = "\"";
            for (char c : strTable)
                strQuoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            std::string strSql = "SELECT * FROM " + strQuoted + "\"";
            std::vector<std::string> aRows;
            sqlite3_prepare_v2(pDb, strSql.c_str(), -1, &pStmt, nullptr);
            while (pStmt && sqlite3_step(pStmt) == SQLITE_ROW) {
                std::string strRow;
                for (int i = 0; i < sqlite3_column_count(pStmt); ++i) {
                    const unsigned char* pb =
                        static_cast<const unsigned char*>(sqlite3_column_blob(pStmt, i));
                    int cb = sqlite3_column_bytes(pStmt, i);
                    char sz[4];
                    for (int j = 0; j < cb; ++j) {
                        std::snprintf(sz, sizeof sz, "%02x", pb[j]);
                        strRow += sz;
                    }
                    strRow += sqlite3_column_type(pStmt, i) == SQLITE_NULL ? "N|" : "|";
                }
                aRows.push_back(strRow);
            }
            sqlite3_finalize(pStmt);
            std::sort(aRows.begin(), aRows.end());
            strDump += strTable + ":\n";
            for (const std::string& strRow : aRows)
                strDump += strRow + "\n";
        }
        sqlite3_close(pDb);
        return strDump;
    }

    void Run(const std::vector<std::string>& aArgs) {
        RunResult result = RunReg(aArgs);
        ASSERT_EQ(result.nStatus, 0) << aArgs[0] << ": " << result.strErr;
        ASSERT_EQ(result.strErr, "");
    }

    void AddSampleValues();

    test::TempRegistry m_registry;
};

const char* const kKey = "HKCU\\Software\\Orbanex";

// The values the round trip stores: several types, awkward names, a default
// value, nested and empty keys, binary data long enough to wrap.
void NivlorRegTest::AddSampleValues() {
    std::string strLong;
    for (int i = 0; i < 60; ++i) {
        char sz[3];
        std::snprintf(sz, sizeof sz, "%02x", i);
        strLong += sz;
    }
    const std::string k = kKey;
    const std::vector<std::vector<std::string>> aCommands = {
        {"add", k, "/ve", "/d", "Orbanex default"},
        {"add", k, "/v", "Install Dir", "/d", "C:\\Program Files\\Nivlor"},
        {"add", k, "/v", "Say \"hi\"", "/d", "a\\b\\\\c"},
        {"add", k, "/v", "Count", "/t", "REG_DWORD", "/d", "31"},
        {"ADD", k, "-V", "Mask", "-T", "reg_dword", "-D", "0xFFFFFFFF"},
        {"add", k, "/v", "Blob", "/t", "REG_BINARY", "/d", "00ff10AB"},
        {"add", k, "/v", "List", "/t", "REG_MULTI_SZ", "/d", "one\\0two words\\0three"},
        {"add", k, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%WINDIR%\\system", "/f"},
        {"add", k, "/v", "Nothing", "/t", "REG_NONE"},
        {"add", k, "/v", "Long", "/t", "REG_BINARY", "/d", strLong},
        {"add", "HKEY_CURRENT_USER\\Software\\Orbanex\\Nivlor\\Settings", "/v", "Back\\slash", "/d",
         "x"},
        {"add", k + "\\Empty"},
        {"add", k + "\\Nivlor", "/v", "Level", "/t", "REG_DWORD", "/d", "0"},
    };
    for (const std::vector<std::string>& aArgs : aCommands)
        Run(aArgs);
}

// The sample key and its values, as both query forms print them first.
const std::string kSampleRoot = R"(
HKEY_CURRENT_USER\Software\Orbanex
    (Default)    REG_SZ    Orbanex default
    Install Dir    REG_SZ    C:\Program Files\Nivlor
    Say "hi"    REG_SZ    a\b\\c
    Count    REG_DWORD    0x1f
    Mask    REG_DWORD    0xffffffff
    Blob    REG_BINARY    00FF10AB
    List    REG_MULTI_SZ    one\0two words\0three
    Path    REG_EXPAND_SZ    %WINDIR%\system
    Nothing    REG_NONE    
    Long    REG_BINARY    000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F202122232425262728292A2B2C2D2E2F303132333435363738393A3B
)";

const std::string kSampleQuery = kSampleRoot + R"(
HKEY_CURRENT_USER\Software\Orbanex\Empty
HKEY_CURRENT_USER\Software\Orbanex\Nivlor
)";

const std::string kSampleSearch = kSampleRoot + R"(
HKEY_CURRENT_USER\Software\Orbanex\Empty

HKEY_CURRENT_USER\Software\Orbanex\Nivlor
    Level    REG_DWORD    0x0

HKEY_CURRENT_USER\Software\Orbanex\Nivlor\Settings
    Back\slash    REG_SZ    x

End of search: 15 match(es) found.
)";

const char* const kSampleExport = R"(REGEDIT4

[HKEY_CURRENT_USER\Software\Orbanex]
@="Orbanex default"
"Install Dir"="C:\\Program Files\\Nivlor"
"Say \"hi\""="a\\b\\\\c"
"Count"=dword:0000001f
"Mask"=dword:ffffffff
"Blob"=hex:00,ff,10,ab
"List"=hex(7):6f,6e,65,00,74,77,6f,20,77,6f,72,64,73,00,74,68,72,65,65,00,00
"Path"=hex(2):25,57,49,4e,44,49,52,25,5c,73,79,73,74,65,6d,00
"Nothing"=hex(0):
"Long"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\
  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\
  2f,30,31,32,33,34,35,36,37,38,39,3a,3b

[HKEY_CURRENT_USER\Software\Orbanex\Empty]

[HKEY_CURRENT_USER\Software\Orbanex\Nivlor]
"Level"=dword:00000000

[HKEY_CURRENT_USER\Software\Orbanex\Nivlor\Settings]
"Back\\slash"="x"

)";

TEST_F(NivlorRegTest, AddQueryExportDeleteImportGivesBackTheSameTree) {
    AddSampleValues();

    RunResult query = RunReg({"query", kKey});
    EXPECT_EQ(query.nStatus, 0);
    EXPECT_EQ(query.strOut, kSampleQuery);
    RunResult search = RunReg({"query", kKey, "/s"});
    EXPECT_EQ(search.nStatus, 0);
    EXPECT_EQ(search.strOut, kSampleSearch);

    std::string strFile = File("orbanex.reg");
    RunResult exported = RunReg({"export", "hkcu\\Software\\Orbanex\\", strFile});
    EXPECT_EQ(exported.nStatus, 0) << exported.strErr;
    EXPECT_EQ(exported.strOut, kSuccess);
    EXPECT_EQ(ReadWholeFile(strFile), kSampleExport);

    RunResult deleted = RunReg({"delete", kKey, "/f"});
    EXPECT_EQ(deleted.strOut, kSuccess);
    RunResult gone = RunReg({"query", kKey, "/s"});
    EXPECT_EQ(gone.nStatus, 1);
    EXPECT_EQ(gone.strErr, kNotFound);

    RunResult imported = RunReg({"import", strFile});
    EXPECT_EQ(imported.nStatus, 0) << imported.strErr;
    EXPECT_EQ(imported.strOut, kSuccess);
    EXPECT_EQ(RunReg({"query", kKey, "/s"}).strOut, kSampleSearch);
}

TEST_F(NivlorRegTest, QueryOfOneValue) {
    Run({"add", kKey, "/v", "Count", "/t", "REG_DWORD", "/d", "4294967295"});
    struct Case {
        std::vector<std::string> aArgs;
        int nStatus;
        std::string strOut;
        std::string strErr;
    };
    const std::string strKeyLine = "\nHKEY_CURRENT_USER\\Software\\Orbanex\n";
    const Case aCases[] = {
        {{"query", kKey, "/v", "count"},
         0,
         strKeyLine + "    Count    REG_DWORD    0xffffffff\n\n",
         ""},
        {{"query", kKey, "/ve"},
         0,
         strKeyLine + "    (Default)    REG_SZ    (value not set)\n\n",
         ""},
        {{"query", kKey, "/v", "Missing"}, 1, "", kNotFound},
        {{"query", "HKCU\\Software\\Nowhere"}, 1, "", kNotFound},
        {{"query", "HKCU\\Software", "/v", "Count", "/s"},
         0,
         "\n" + strKeyLine.substr(1) +
             "    Count    REG_DWORD    0xffffffff\n\n"
             "End of search: 1 match(es) found.\n",
         ""},
        {{"query", "HKCU\\Software", "/v", "Missing", "/s"},
         1,
         "\nEnd of search: 0 match(es) found.\n",
         ""},
    };
    for (const Case& c : aCases) {
        RunResult result = RunReg(c.aArgs);
        EXPECT_EQ(result.nStatus, c.nStatus) << c.aArgs[2];
        EXPECT_EQ(result.strOut, c.strOut) << c.aArgs[2];
        EXPECT_EQ(result.strErr, c.strErr) << c.aArgs[2];
    }
}

TEST_F(NivlorRegTest, EveryRootByBothNames) {
    const char* const aRoots[][2] = {
        {"HKLM", "HKEY_LOCAL_MACHINE"},  {"HKCU", "HKEY_CURRENT_USER"},
        {"HKCR", "HKEY_CLASSES_ROOT"},   {"HKU", "HKEY_USERS"},
        {"HKCC", "HKEY_CURRENT_CONFIG"}, {"HKDD", "HKEY_DYN_DATA"},
    };
    for (const auto& root : aRoots)
        Run({"add", std::string(root[0]) + "\\Nivlor", "/v", "Root", "/d", root[0]});
    // Each root is its own tree: a name mapped to the wrong root shows another's data.
    for (const auto& root : aRoots) {
        RunResult result = RunReg({"query", std::string(root[1]) + "\\Nivlor", "/v", "Root"});
        EXPECT_EQ(result.strOut, "\n" + std::string(root[1]) + "\\Nivlor\n    Root    REG_SZ    " +
                                     root[0] + "\n\n")
            << root[1];
    }
}

TEST_F(NivlorRegTest, QuestionsAreAnsweredFromStandardInput) {
    const std::string strKeyQuestion =
        "Permanently delete the registry key HKEY_CURRENT_USER\\Software\\Orbanex? (Yes/No) \n";
    const std::string strValueQuestion = "Value Name exists, overwrite(Yes/No)? \n";
    const std::string strCancelled = "The operation was cancelled by the user.\n";
    struct Case {
        const char* pszName;
        std::vector<std::string> aArgs;
        std::string strInput;
        int nStatus;
        std::string strOut;
        std::string strDataAfter; // "" when the key is gone
    };
    const Case aCases[] = {
        {"delete, no", {"delete", kKey}, "no\n", 1, strKeyQuestion + strCancelled, "old"},
        {"delete, end of input", {"delete", kKey}, "", 1, strKeyQuestion + strCancelled, "old"},
        {"delete, asked again",
         {"delete", kKey},
         "maybe\nYES\n",
         0,
         strKeyQuestion + strKeyQuestion + kSuccess,
         ""},
        {"delete, y", {"delete", kKey}, "y\n", 0, strKeyQuestion + kSuccess, ""},
        {"overwrite, no",
         {"add", kKey, "/v", "Name", "/d", "new"},
         "n\n",
         1,
         strValueQuestion + strCancelled,
         "old"},
        {"overwrite, end of input",
         {"add", kKey, "/v", "Name", "/d", "new"},
         "",
         1,
         strValueQuestion + strCancelled,
         "old"},
        {"overwrite, yes",
         {"add", kKey, "/v", "Name", "/d", "new"},
         "Yes\n",
         0,
         strValueQuestion + kSuccess,
         "new"},
        {"overwrite, forced",
         {"add", kKey, "/v", "NAME", "/d", "new", "/f"},
         "",
         0,
         kSuccess,
         "new"},
    };
    for (const Case& c : aCases) {
        Run({"add", kKey, "/v", "Name", "/d", "old", "/f"});
        RunResult result = RunReg(c.aArgs, c.strInput);
        EXPECT_EQ(result.nStatus, c.nStatus) << c.pszName;
        EXPECT_EQ(result.strOut, c.strOut) << c.pszName;
        EXPECT_EQ(result.strErr, "") << c.pszName;
        RunResult after = RunReg({"query", kKey, "/v", "Name"});
        if (c.strDataAfter.empty()) {
            EXPECT_EQ(after.strErr, kNotFound) << c.pszName;
        } else {
            EXPECT_NE(after.strOut.find("    Name    REG_SZ    " + c.strDataAfter + "\n"),
                      std::string::npos)
                << c.pszName << ": " << after.strOut;
        }
    }
}

TEST_F(NivlorRegTest, DeletionsOfValuesAndKeys) {
    const std::string k = kKey;
    Run({"add", k + "\\Keep", "/v", "a", "/d", "1"});
    Run({"add", k + "\\Drop\\Deeper", "/v", "b", "/d", "2"});
    Run({"add", k, "/v", "one", "/d", "1"});
    Run({"add", k, "/v", "two", "/d", "2"});
    Run({"add", k, "/v", "three", "/d", "3"});
    std::string strFile = File("deletions.reg");
    WriteWholeFile(strFile, "Windows Registry Editor Version 5.00\r\n\r\n"
                            "[-HKEY_CURRENT_USER\\Software\\Orbanex\\Drop]\r\n"
                            "[-HKEY_CURRENT_USER\\Software\\Orbanex\\NeverWasHere]\r\n"
                            "[HKEY_CURRENT_USER\\Software\\Orbanex]\r\n"
                            "\"two\"=-\r\n"
                            "\"not there\"=-\r\n");
    RunResult imported = RunReg({"import", strFile});
    EXPECT_EQ(imported.nStatus, 0) << imported.strErr;
    EXPECT_EQ(RunReg({"query", k, "/s"}).strOut, R"(
HKEY_CURRENT_USER\Software\Orbanex
    one    REG_SZ    1
    three    REG_SZ    3

HKEY_CURRENT_USER\Software\Orbanex\Keep
    a    REG_SZ    1

End of search: 4 match(es) found.
)");

    Run({"delete", k, "/v", "three", "/f"});
    EXPECT_EQ(RunReg({"delete", k, "/v", "three", "/f"}).strErr, kNotFound);
    Run({"delete", k + "\\Keep", "/va", "/f"});
    EXPECT_EQ(RunReg({"query", k, "/s"}).strOut, R"(
HKEY_CURRENT_USER\Software\Orbanex
    one    REG_SZ    1

HKEY_CURRENT_USER\Software\Orbanex\Keep

End of search: 2 match(es) found.
)");
}

TEST_F(NivlorRegTest, MalformedFileChangesNothing) {
    Run({"add", kKey, "/v", "Existing", "/d", "before"});
    const std::string strValid = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orbanex]\n"
                                 "\"Existing\"=\"after\"\n\"Added\"=dword:00000001\n"
                                 "[-HKEY_CURRENT_USER\\Software\\Orbanex]\n"
                                 "[HKEY_CURRENT_USER\\Software\\Orbanex\\New]\n";
    struct Case {
        const char* pszName;
        std::string strFile;
        std::string strError;
    };
    const Case aCases[] = {
        {"missing header", "[HKEY_CURRENT_USER\\Software\\Orbanex]\n\"a\"=\"b\"\n",
         "line 1: missing header: expected REGEDIT4 or Windows Registry Editor Version 5.00"},
        {"bad hex", strValid + "\"h\"=hex:01,2g\n", "line 8: bad hex byte '2g'"},
        {"bad hex on a continued line", strValid + "\"h\"=hex:01,02,\\\n  03,100\n",
         "line 9: bad hex byte '100'"},
        {"hex continued past the end", strValid + "\"h\"=hex(7):41,00,\\\n",
         "line 8: hex data continues past the end of the file"},
        {"unterminated string", strValid + "\"s\"=\"no end\n", "line 8: unterminated string"},
        {"quote inside a name", strValid + "\"s=\"x\"\n", "line 8: expected '=' after value name"},
        {"unterminated name", strValid + "\"abc\n", "line 8: unterminated value name"},
        {"missing '='", strValid + "\"s\" \"x\"\n", "line 8: expected '=' after value name"},
        {"bad dword", strValid + "\"d\"=dword:123456789\n", "line 8: bad dword value '123456789'"},
        {"bad dword digits", strValid + "\"d\"=dword:x1\n", "line 8: bad dword value 'x1'"},
        {"unknown type", strValid + "\"q\"=qword:1\n", "line 8: unknown value type 'qword'"},
        {"unknown escape", strValid + "\"s\"=\"a\\tb\"\n",
         "line 8: unknown escape '\\t' in string"},
        {"value outside a section", "REGEDIT4\n\"a\"=\"b\"\n",
         "line 2: value outside a key section"},
        {"unknown root", strValid + "[HKEY_NOWHERE\\X]\n",
         "line 8: invalid key name 'HKEY_NOWHERE\\X'"},
        {"unclosed section", strValid + "[HKEY_CURRENT_USER\\X\n",
         "line 8: expected ']' at the end of the key name"},
        {"NUL in a key name", strValid + "[HKCU\\a" + std::string(1, '\0') + "b]\n",
         "line 8: NUL character in the key name"},
        {"NUL in a value name", strValid + "\"a" + std::string(1, '\0') + "b\"=\"\"\n",
         "line 8: NUL character in the value name"},
        {"root deletion", strValid + "[-HKEY_CURRENT_USER]\n",
         "line 8: a root key cannot be deleted"},
        {"stray text", strValid + "Existing=after\n",
         "line 8: expected a key section, a value or a comment, found 'Existing=after'"},
    };
    std::string strPath = File("bad.reg");
    std::string strBefore = DumpDatabase();
    ASSERT_NE(strBefore, "");
    for (const Case& c : aCases) {
        WriteWholeFile(strPath, c.strFile);
        RunResult result = RunReg({"import", strPath});
        EXPECT_EQ(result.nStatus, 1) << c.pszName;
        EXPECT_EQ(result.strErr, "ERROR: " + c.strError + "\n") << c.pszName;
        EXPECT_EQ(result.strOut, "") << c.pszName;
        EXPECT_EQ(DumpDatabase(), strBefore) << c.pszName;
    }
    // The same file without the fault does apply, so the faults above are what stopped it.
    WriteWholeFile(strPath, strValid);
    EXPECT_EQ(RunReg({"import", strPath}).nStatus, 0);
    EXPECT_NE(DumpDatabase(), strBefore);
}

TEST_F(NivlorRegTest, BadCommandLinesChangeNothing) {
    Run({"add", kKey, "/v", "Existing", "/d", "before"});
    const std::string k = kKey;
    struct Case {
        std::vector<std::string> aArgs;
        std::string strError;
    };
    const Case aCases[] = {
        {{}, "ERROR: Invalid syntax."},
        {{"frobnicate", k}, "ERROR: Invalid syntax. Unknown operation frobnicate."},
        {{"query"}, "ERROR: Invalid syntax. The key name is missing."},
        {{"query", "HKXX\\Software"}, "ERROR: Invalid key name: HKXX\\Software"},
        {{"query", "HKCU\\\\Software"}, "ERROR: Invalid key name: HKCU\\\\Software"},
        {{"query", k, "/x"}, "ERROR: Invalid syntax. Unknown switch /x."},
        {{"query", k, "extra"}, "ERROR: Invalid syntax. Too many parameters: extra."},
        {{"query", k, "/v"}, "ERROR: Invalid syntax. The switch /v needs a value."},
        {{"query", k, "/v", "a", "/ve"}, "ERROR: Invalid syntax. Give either /v or /ve, not both."},
        {{"query", k, "/f"}, "ERROR: Invalid syntax. Unknown switch /f."},
        {{"add", k, "/v", "a", "/t", "REG_FOO"}, "ERROR: Invalid syntax. Unknown type REG_FOO."},
        {{"add", k, "/v", "a", "/t", "REG_DWORD", "/d", "12x"},
         "ERROR: Invalid syntax. Bad REG_DWORD data '12x'; give a number, decimal or 0x hex."},
        {{"add", k, "/v", "a", "/t", "REG_DWORD", "/d", "4294967296"},
         "ERROR: Invalid syntax. Bad REG_DWORD data '4294967296'; give a number, decimal or 0x "
         "hex."},
        {{"add", k, "/v", "a", "/t", "REG_BINARY", "/d", "abc"},
         "ERROR: Invalid syntax. Bad REG_BINARY data 'abc'; give an even number of hex digits."},
        {{"add", k, "/v", "a", "/t", "REG_BINARY", "/d", "zz"},
         "ERROR: Invalid syntax. Bad REG_BINARY data 'zz'; give hex digits only."},
        {{"add", k, "/v", "a", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b"},
         "ERROR: Invalid syntax. REG_MULTI_SZ data cannot hold an empty string."},
        {{"add", k, "/v", "a", "/v", "b"}, "ERROR: Invalid syntax. The switch /v is given twice."},
        {{"delete", k, "/v", "a", "/va"},
         "ERROR: Invalid syntax. Give only one of /v, /ve and /va."},
        {{"delete", "HKCU", "/f"}, "ERROR: A root key cannot be deleted: HKEY_CURRENT_USER"},
        {{"import"}, "ERROR: Invalid syntax. The file name is missing."},
        {{"import", File("missing.reg")},
         "ERROR: Cannot open the file " + File("missing.reg") + ": No such file or directory."},
        {{"export", k}, "ERROR: Invalid syntax. The file name is missing."},
        {{"export", k, File("a.reg"), File("b.reg")},
         "ERROR: Invalid syntax. Too many parameters: " + File("b.reg") + "."},
    };
    std::string strBefore = DumpDatabase();
    for (const Case& c : aCases) {
        RunResult result = RunReg(c.aArgs);
        std::string strWhat = c.aArgs.empty() ? "(none)" : c.aArgs.back();
        EXPECT_EQ(result.nStatus, 1) << strWhat;
        EXPECT_EQ(result.strOut, "") << strWhat;
        std::string strFirst = result.strErr.substr(0, result.strErr.find('\n'));
        EXPECT_EQ(strFirst, c.strError) << strWhat;
        // The one error line, and for syntax faults the usage hint after it.
        bool bHint = c.strError.rfind("ERROR: Invalid", 0) == 0;
        EXPECT_EQ(CountLines(result.strErr), bHint ? 2 : 1) << strWhat << ": " << result.strErr;
        if (bHint) {
            EXPECT_NE(result.strErr.find("\nType \"nivlor-reg "), std::string::npos) << strWhat;
        }
        EXPECT_EQ(DumpDatabase(), strBefore) << strWhat;
    }
}

TEST_F(NivlorRegTest, ExportKeepsAnExistingFileUnlessOverwriteIsGiven) {
    Run({"add", kKey, "/v", "a", "/d", "1"});
    std::string strFile = File("existing.reg");
    WriteWholeFile(strFile, "keep me");
    RunResult refused = RunReg({"export", kKey, strFile});
    EXPECT_EQ(refused.nStatus, 1);
    EXPECT_EQ(refused.strErr,
              "ERROR: The file " + strFile + " already exists; give /y to overwrite it.\n");
    EXPECT_EQ(ReadWholeFile(strFile), "keep me");

    RunResult overwritten = RunReg({"export", kKey, strFile, "/Y"});
    EXPECT_EQ(overwritten.nStatus, 0) << overwritten.strErr;
    EXPECT_EQ(ReadWholeFile(strFile),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orbanex]\n\"a\"=\"1\"\n\n");
    EXPECT_EQ(RunReg({"export", "HKCU\\Software\\Nowhere", File("new.reg")}).strErr, kNotFound);
}

// The reader and writer on their own.

std::vector<BYTE> Bytes(std::string_view sv) {
    return std::vector<BYTE>(sv.begin(), sv.end());
}

TEST(RegFileTest, Version5FileInUtf16BecomesBytes) {
    std::u16string strText = u"Windows Registry Editor Version 5.00\r\n\r\n"
                             u"[HKEY_LOCAL_MACHINE\\Software\\M\u00fcller]\r\n"
                             u"\"Gr\u00fc\u00dfe\"=\"Sch\u00f6n\"\r\n"
                             u"\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
                             u"\"List\"=hex(7):61,00,00,00,fc,00,00,00,00,00\r\n"
                             u"\"Raw\"=hex(2):25\r\n";
    std::string strFile = "\xFF\xFE";
    for (char16_t ch : strText) {
        strFile += static_cast<char>(ch & 0xFF);
        strFile += static_cast<char>(ch >> 8);
    }
    std::vector<RegFileSection> aSections;
    std::string strError;
    ASSERT_FALSE(ParseRegFile(strFile, aSections, strError));
    EXPECT_EQ(strError, "line 7: UTF-16 string data with an odd number of bytes");

    strFile.resize(strFile.size() - std::u16string(u"\"Raw\"=hex(2):25\r\n").size() * 2);
    ASSERT_TRUE(ParseRegFile(strFile, aSections, strError)) << strError;
    ASSERT_EQ(aSections.size(), 1u);
    EXPECT_EQ(aSections[0].m_key.m_strSubKey, "Software\\M\xC3\xBCller");
    ASSERT_EQ(aSections[0].m_aValues.size(), 3u);
    const RegValue& sz = aSections[0].m_aValues[0].m_value;
    EXPECT_EQ(sz.m_strName, "Gr\xC3\xBC\xC3\x9F"
                            "e");
    EXPECT_EQ(sz.m_abData, Bytes(std::string_view("Sch\xC3\xB6n\0", 7)));
    EXPECT_EQ(aSections[0].m_aValues[1].m_value.m_abData, Bytes(std::string_view("%A%\0", 4)));
    EXPECT_EQ(aSections[0].m_aValues[2].m_value.m_abData,
              Bytes(std::string_view("a\0\xC3\xBC\0\0", 6)));
}

TEST(RegFileTest, AcceptedLayouts) {
    const char* pszFile = "REGEDIT4\r\n"
                          "; a comment\r\n"
                          "\r\n"
                          "  [HKCU\\Software\\X]  \r\n"
                          "@ = \"d\"\r\n"
                          "\"b\"=HEX:1,2,\\\r\n"
                          "    \\\r\n"
                          "    ff\r\n"
                          "\"e\"=hex:\r\n"
                          "\"n\"=hex(b):00,00,00,00,00,00,00,01\r\n"
                          "\"w\"=DWORD:1F\r\n";
    std::vector<RegFileSection> aSections;
    std::string strError;
    ASSERT_TRUE(ParseRegFile(pszFile, aSections, strError)) << strError;
    ASSERT_EQ(aSections.size(), 1u);
    EXPECT_EQ(aSections[0].m_key.FullName(), "HKEY_CURRENT_USER\\Software\\X");
    const std::vector<RegFileValue>& a = aSections[0].m_aValues;
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[0].m_value.m_strName, "");
    EXPECT_EQ(a[1].m_value.m_abData, (std::vector<BYTE>{1, 2, 0xff}));
    EXPECT_EQ(a[1].m_nLine, 6);
    EXPECT_EQ(a[2].m_value.m_abData.size(), 0u);
    EXPECT_EQ(a[3].m_value.m_dwType, 11u);
    EXPECT_EQ(a[4].m_value.m_abData, (std::vector<BYTE>{0x1f, 0, 0, 0}));
}

// Values no quoted string or dword line holds exactly go out as hex and come back the same.
TEST(RegFileTest, OddValuesRoundTripAsHex) {
    RegFileSection section;
    ASSERT_TRUE(ParseKeyName("HKLM\\Software\\Odd", section.m_key));
    const RegValue aValues[] = {
        {"embedded nul", REG_SZ, Bytes(std::string_view("a\0b\0", 4))},
        {"no terminator", REG_SZ, Bytes("abc")},
        {"empty string", REG_SZ, {}},
        {"line break", REG_SZ, Bytes(std::string_view("a\nb\0", 4))},
        {"short dword", REG_DWORD, {1, 2, 3}},
        {"big type", 0x12345, {9}},
        {"high bytes \xE9", REG_SZ, Bytes(std::string_view("caf\xE9\0", 5))},
        {std::string(70, 'n'), REG_BINARY, std::vector<BYTE>(30, 0xAB)},
    };
    for (const RegValue& v : aValues)
        section.m_aValues.push_back({v, false, 0});
    std::string strFile, strError;
    ASSERT_TRUE(FormatRegFile({section}, strFile, strError)) << strError;
    std::istringstream lines(strFile);
    std::string strLine;
    for (int i = 0; i < 100 && std::getline(lines, strLine); ++i)
        EXPECT_LE(strLine.size(), 80u) << strLine;

    std::vector<RegFileSection> aSections;
    ASSERT_TRUE(ParseRegFile(strFile, aSections, strError)) << strError << "\n" << strFile;
    ASSERT_EQ(aSections.size(), 1u);
    ASSERT_EQ(aSections[0].m_aValues.size(), std::size(aValues));
    for (size_t i = 0; i < std::size(aValues); ++i) {
        const RegValue& back = aSections[0].m_aValues[i].m_value;
        EXPECT_EQ(back.m_strName, aValues[i].m_strName);
        EXPECT_EQ(back.m_dwType, aValues[i].m_dwType) << aValues[i].m_strName;
        EXPECT_EQ(back.m_abData, aValues[i].m_abData) << aValues[i].m_strName;
    }

    section.m_aValues = {{{"two\nlines", REG_SZ, Bytes(std::string_view("x\0", 2))}, false, 0}};
    EXPECT_FALSE(FormatRegFile({section}, strFile, strError));
    EXPECT_EQ(strError, "the value name 'two\\x0alines' under HKEY_LOCAL_MACHINE\\Software\\Odd "
                        "holds a line break");
}

} // namespace
} // namespace nivlor
