// nivlor-reg as a user runs it: the built program on a registry database of
// the test's own, its output, error lines and exit status; and the .reg
// reader and writer on their own where that shows a fault more plainly.
#include "platform/win32/reg_file.h"
#include "platform/win32/registry.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "support/manual_page.h"
#include "support/mount_namespace.h"
#include "support/temp_registry.h"
#include "support/text_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX has the program declare environ itself, as no header is bound to do so. RunProgram copies
// its pointers to build the child's environment.
extern char** environ;

namespace nivlor {
namespace {

using test::ReadWholeFile;

// Taken from the build folder, so the tests run the program just built and not one found through
// PATH.
const std::string kProgram = std::string(NIVLOR_BINARY_DIR) + "/tools/nivlor-reg";
const std::string kSuccess = "The operation completed successfully.\n";
// One text stands for both a missing key and a missing value. The tests expect it on standard
// error with exit status 1.
const std::string kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";

// nStatus stays -1 unless the program started and exited by itself. A failed pipe or fork, a kill
// at the deadline or death by a signal therefore never looks like an exit status, which lies
// between 0 and 255.
struct RunResult {
    int nStatus = -1;
    std::string strOut;
    std::string strErr;
};

// Where a run of nivlor-reg happens: by default on the fixture's registry
// (NIVLOR_REGISTRY inherited) among the machine's mounts.
struct RunPlace {
    // Empty means that the child inherits NIVLOR_REGISTRY unchanged; any other path replaces it in
    // the child alone.
    std::string strRegistry; // another registry file
    // Not owned: the namespace has to outlive the run. Null leaves the child among the mounts of
    // the test process.
    const test::CMountNamespace* pMounts = nullptr;
};

// Runs strProgram with the arguments and the standard input text. Gives up
// after 60 seconds.
RunResult RunProgram(const std::string& strProgram, const std::vector<std::string>& aArgs,
                     const std::string& strInput = "", const RunPlace& place = {}) {
    RunResult result;
    // The pipes are close-on-exec, so the program holds no stray copy of a pipe end after execve.
    // A stray copy of the write end of its own input, for one, would keep it from seeing the end
    // of that input.
    int aIn[2], aOut[2], aErr[2];
    if (pipe2(aIn, O_CLOEXEC) != 0 || pipe2(aOut, O_CLOEXEC) != 0 || pipe2(aErr, O_CLOEXEC) != 0)
        return result;
    // The pointers in argv and envp point into strProgram, aArgs, environ and strRegistry, which
    // all live until the function returns. execve takes char* arrays for historical reasons and
    // does not write through them, so the const_cast is harmless.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(strProgram.c_str()));
    for (const std::string& str : aArgs)
        argv.push_back(const_cast<char*>(str.c_str()));
    argv.push_back(nullptr);
    const std::string strRegistry = "NIVLOR_REGISTRY=" + place.strRegistry;
    std::vector<char*> envp;
    // The inherited NIVLOR_REGISTRY is dropped when the place names its own file. With two entries
    // of one name in the environment, it would be left to the lookup which of them counts. 16 is
    // the length of "NIVLOR_REGISTRY=" with its equals sign.
    for (char** ppsz = environ; *ppsz; ++ppsz) {
        if (place.strRegistry.empty() || std::strncmp(*ppsz, "NIVLOR_REGISTRY=", 16) != 0)
            envp.push_back(*ppsz);
    }
    if (!place.strRegistry.empty())
        envp.push_back(const_cast<char*>(strRegistry.c_str()));
    envp.push_back(nullptr);
    // Between fork and exec only system calls: the test may have threads.
    const pid_t pid = fork();
    if (pid == 0) {
        // dup2 clears close-on-exec on the copies 0, 1 and 2, so just these survive execve. The
        // namespace is entered here, after the fork, so the test process keeps its own mounts.
        // Status 127 marks a failed start, as in a shell, and differs from the 0 and 1 that the
        // tests expect.
        if (dup2(aIn[0], 0) < 0 || dup2(aOut[1], 1) < 0 || dup2(aErr[1], 2) < 0 ||
            (place.pMounts && !place.pMounts->Enter()))
            _exit(127);
        execve(strProgram.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // The parent has to give up the child's ends. While it held a write end of the output pipes,
    // read would never report their end and the loop below would run into its deadline.
    close(aIn[0]);
    close(aOut[1]);
    close(aErr[1]);
    if (pid < 0) {
        close(aIn[1]);
        close(aOut[0]);
        close(aErr[0]);
        return result;
    }
    // The inputs are far below a pipe's capacity.
    signal(SIGPIPE, SIG_IGN);
    // With SIGPIPE ignored, a program that exits before its input is written makes write fail,
    // which is reported here; by default the signal would end the whole test process. The setting
    // stays in force for the tests that follow.
    if (!strInput.empty() && write(aIn[1], strInput.data(), strInput.size()) < 0)
        ADD_FAILURE() << "cannot write the standard input";
    // Closing the pipe is what gives the program its end of input. The cases that answer a
    // question with nothing depend on it, and a program still reading would otherwise wait until
    // the deadline.
    close(aIn[1]);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Both outputs are watched at once. Reading one to its end and then the other could hang: a
    // program that fills the error pipe would block while the parent waits for more standard
    // output.
    pollfd aPoll[2] = {{aOut[0], POLLIN, 0}, {aErr[0], POLLIN, 0}};
    std::string* apText[2] = {&result.strOut, &result.strErr};
    int cOpen = 2;
    // poll waits at most a second, so the deadline is checked about that often even when the
    // program is silent. The round limit also ends a loop that keeps getting data or
    // interruptions.
    for (int nRound = 0; cOpen > 0 && nRound < 100000; ++nRound) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << strProgram << " did not finish";
            kill(pid, SIGKILL);
            break;
        }
        if (poll(aPoll, 2, 1000) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // poll skips a negative descriptor and sets its revents to 0. POLLHUP counts as
            // readable because the end of a pipe may be announced without POLLIN, and the read has
            // to happen for the end to be noticed.
            if (aPoll[i].fd < 0 || !(aPoll[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char ach[4096];
            ssize_t n = read(aPoll[i].fd, ach, sizeof ach);
            if (n > 0) {
                apText[i]->append(ach, static_cast<size_t>(n));
            } else {
                // A read of 0 bytes is the end of the pipe, and an error is treated the same way.
                // The -1 takes the entry out of later polls and keeps the clean-up below from
                // closing the descriptor twice.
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
    // This wait also follows a kill or a broken-off loop, so no zombie process is left behind. A
    // killed program fails WIFEXITED and keeps the status -1.
    if (waitpid(pid, &nWait, 0) == pid && WIFEXITED(nWait))
        result.nStatus = WEXITSTATUS(nWait);
    return result;
}

// Runs nivlor-reg with the arguments and the standard input text.
RunResult RunReg(const std::vector<std::string>& aArgs, const std::string& strInput = "",
                 const RunPlace& place = {}) {
    return RunProgram(kProgram, aArgs, strInput, place);
}

void WriteWholeFile(const std::string& strPath, const std::string& strText) {
    // The text goes out by its length, so NUL bytes and CR LF arrive as given. An existing file is
    // cut to nothing and refilled, not replaced, so its mode stays; the test of a link and a file
    // of mode 600 needs that between its rounds.
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    file << strText;
}

// Counts line ends: a last line without a newline is not counted.
int CountLines(const std::string& str) {
    return static_cast<int>(std::count(str.begin(), str.end(), '\n'));
}

// Each test gets a new fixture object and so a m_registry of its own. The program is a separate
// process, so the tests see its work through its output, the files it writes and the database
// file.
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
        // Opened read-only so that the comparison cannot itself change or create the database.
        // SQLite hands out a handle even when opening fails, which is why the failure path closes
        // it too.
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
            // The table name goes into the SQL as a quoted identifier, with a quote inside it
            // doubled, as a name cannot be bound as a parameter: a"b becomes "a""b".
            std::string strQuoted = "\"";
            for (char c : strTable)
                strQuoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            std::string strSql = "SELECT * FROM " + strQuoted + "\"";
            std::vector<std::string> aRows;
            sqlite3_prepare_v2(pDb, strSql.c_str(), -1, &pStmt, nullptr);
            while (pStmt && sqlite3_step(pStmt) == SQLITE_ROW) {
                std::string strRow;
                for (int i = 0; i < sqlite3_column_count(pStmt); ++i) {
                    // Reading a column as a blob gives a number as its text, so an integer 31
                    // appears as 3331 followed by the bar. The N before the bar keeps NULL apart
                    // from an empty blob, which would otherwise both print nothing.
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
            // SELECT without ORDER BY promises no order. Sorting the printed rows keeps two dumps
            // of the same content equal.
            std::sort(aRows.begin(), aRows.end());
            strDump += strTable + ":\n";
            for (const std::string& strRow : aRows)
                strDump += strRow + "\n";
        }
        sqlite3_close(pDb);
        return strDump;
    }

    // For the steps of a test that have to succeed. An ASSERT leaves just this function, so the
    // calling test goes on after a failure. aArgs needs at least the operation, which the failure
    // message prints.
    void Run(const std::vector<std::string>& aArgs) {
        RunResult result = RunReg(aArgs);
        ASSERT_EQ(result.nStatus, 0) << aArgs[0] << ": " << result.strErr;
        ASSERT_EQ(result.strErr, "");
    }

    void AddSampleValues();

    test::TempRegistry m_registry;
};

// The short root name is used on purpose: the expected outputs below spell the root in full, so
// the translation is tested along the way.
const char* const kKey = "HKCU\\Software\\Orbanex";

// The values the round trip stores: several types, awkward names, a default
// value, nested and empty keys, binary data long enough to wrap.
void NivlorRegTest::AddSampleValues() {
    // 60 bytes, 00 to 3b, given as 120 hex digits. Counting upwards makes a byte lost or repeated
    // at a line wrap visible in the export.
    std::string strLong;
    for (int i = 0; i < 60; ++i) {
        char sz[3];
        std::snprintf(sz, sizeof sz, "%02x", i);
        strLong += sz;
    }
    const std::string k = kKey;
    // Order matters: the expected texts list the values of a key in the order added here. Subkeys
    // are different: adding Settings first creates Nivlor on the way, before Empty, yet Empty is
    // expected first. The line with ADD, -V and reg_dword checks that operation, switches and type
    // names ignore case and that a dash works like a slash.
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

// Without /s the query ends with the names of the direct subkeys alone. Their values are left out,
// and so is Settings, which lies one level further down.
const std::string kSampleQuery = kSampleRoot + R"(
HKEY_CURRENT_USER\Software\Orbanex\Empty
HKEY_CURRENT_USER\Software\Orbanex\Nivlor
)";

// The count adds values and the subkeys below the starting key: ten values in Orbanex, Level and
// Back\slash make 12, and Empty, Nivlor and Settings make 15. The starting key itself is not
// counted.
const std::string kSampleSearch = kSampleRoot + R"(
HKEY_CURRENT_USER\Software\Orbanex\Empty

HKEY_CURRENT_USER\Software\Orbanex\Nivlor
    Level    REG_DWORD    0x0

HKEY_CURRENT_USER\Software\Orbanex\Nivlor\Settings
    Back\slash    REG_SZ    x

End of search: 15 match(es) found.
)";

// The long value shows the wrapping: its name and "hex:" take 11 characters and 22 bytes follow at
// three characters each, so with the backslash the line is 78 wide. The next holds two spaces and
// 25 bytes, again 78, and the last 13 bytes end the value. REG_MULTI_SZ ends in two zero bytes,
// one for the last string and one for the list.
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

// The text of an element of the help page as a browser shows it: entities
// replaced, each run of white space one space.
std::string HtmlText(const std::string& strHtml) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string strText;
    // Each position is decoded once and the result is not read again, so "&amp;lt;" gives "&lt;"
    // and not "<", as in a browser.
    for (std::size_t i = 0; i < strHtml.size(); ++i) {
        bool bEntity = false;
        for (const auto& [pszEntity, chText] : kEntities) {
            if (strHtml.compare(i, std::strlen(pszEntity), pszEntity) == 0) {
                strText += chText;
                // Stops on the last character of the entity, because the loop's own step moves
                // past it.
                i += std::strlen(pszEntity) - 1;
                bEntity = true;
                break;
            }
        }
        if (bEntity)
            continue;
        // The cast keeps isspace defined for the bytes of UTF-8 text, which are negative where
        // char is signed. Line breaks inside an example become one space, so a command wrapped in
        // the HTML is run as one line.
        if (std::isspace(static_cast<unsigned char>(strHtml[i]))) {
            if (strText.empty() || strText.back() != ' ')
                strText += ' ';
        } else {
            strText += strHtml[i];
        }
    }
    return strText;
}

// Every nivlor-reg command of the help page and of the manual page's
// examples, pasted into bash as they read, on a registry that holds the keys
// the program keeps.
TEST_F(NivlorRegTest, ExamplesWorkWhenPastedIntoBash) {
    std::vector<std::string> astrExamples;
    const std::string strHelp = ReadWholeFile(NIVLOR_SOURCE_DIR "/resources/data/nivlor.html");
    const std::string strOpen = "<code>nivlor-reg ";
    for (std::size_t nAt = strHelp.find(strOpen); nAt != std::string::npos;
         nAt = strHelp.find(strOpen, nAt + 1)) {
        // Skips the tag but keeps "nivlor-reg", so that the text taken is the complete command.
        const std::size_t nText = nAt + std::strlen("<code>");
        const std::size_t nEnd = strHelp.find("</code>", nText);
        ASSERT_NE(nEnd, std::string::npos);
        astrExamples.push_back(HtmlText(strHelp.substr(nText, nEnd - nText)));
    }
    const std::size_t cHelpExamples = astrExamples.size();
    // Without the lower bounds on both counts, a change of markup that hides the examples from the
    // search would let the test pass with nothing run.
    EXPECT_GE(cHelpExamples, 1u);
    // rfind with position 0 can match at the start of the line alone, so this keeps the command
    // lines of the section and drops the prose around them.
    for (const std::string& strLine :
         test::ManualSection(test::RenderedManualPage("nivlor-reg.1"), "EXAMPLES"))
        if (strLine.rfind("nivlor-reg ", 0) == 0)
            astrExamples.push_back(strLine);
    EXPECT_GE(astrExamples.size() - cHelpExamples, 2u);

    // A query or export of a missing key exits with 1, so the keys come first. The examples then
    // run one after the other on this one registry, and what one of them changes is there for the
    // next.
    Run({"add", std::string("HKLM\\") + kNetAdaptersKey});
    Run({"add", std::string("HKCU\\") + kProfileRoot + "\\Settings"});
    for (const std::string& strExample : astrExamples) {
        SCOPED_TRACE(strExample);
        // Going through bash tests the quoting that a reader would paste, such as backslashes and
        // spaces in key names, which a direct exec would skip. PATH is set on a line of its own,
        // so the example stays as printed and finds the built program first.
        const RunResult result =
            RunProgram("/bin/bash", {"-c", "PATH=" NIVLOR_BINARY_DIR "/tools:$PATH\n" + strExample});
        EXPECT_EQ(result.nStatus, 0) << result.strErr;
        EXPECT_EQ(result.strErr, "");
    }
}

TEST_F(NivlorRegTest, AddQueryExportDeleteImportGivesBackTheSameTree) {
    AddSampleValues();

    RunResult query = RunReg({"query", kKey});
    EXPECT_EQ(query.nStatus, 0);
    EXPECT_EQ(query.strOut, kSampleQuery);
    RunResult search = RunReg({"query", kKey, "/s"});
    EXPECT_EQ(search.nStatus, 0);
    EXPECT_EQ(search.strOut, kSampleSearch);

    std::string strFile = File("orbanex.reg");
    // The lower-case root and the trailing backslash are accepted, but the file has to carry the
    // full root name and no trailing backslash, as kSampleExport shows.
    RunResult exported = RunReg({"export", "hkcu\\Software\\Orbanex\\", strFile});
    EXPECT_EQ(exported.nStatus, 0) << exported.strErr;
    EXPECT_EQ(exported.strOut, kSuccess);
    EXPECT_EQ(ReadWholeFile(strFile), kSampleExport);

    RunResult deleted = RunReg({"delete", kKey, "/f"});
    EXPECT_EQ(deleted.strOut, kSuccess);
    // Proves that the tree is really gone. If the deletion did nothing, the query after the import
    // would succeed even with an import that did nothing.
    RunResult gone = RunReg({"query", kKey, "/s"});
    EXPECT_EQ(gone.nStatus, 1);
    EXPECT_EQ(gone.strErr, kNotFound);

    RunResult imported = RunReg({"import", strFile});
    EXPECT_EQ(imported.nStatus, 0) << imported.strErr;
    EXPECT_EQ(imported.strOut, kSuccess);
    // Compared with the text from before the deletion, so types, data, the spelling of names and
    // the order of the values all have to survive the trip through the file.
    EXPECT_EQ(RunReg({"query", kKey, "/s"}).strOut, kSampleSearch);
}

TEST_F(NivlorRegTest, QueryOfOneValue) {
    // 4294967295 is 2^32 - 1, the largest number that a REG_DWORD holds; it has to come back as
    // 0xffffffff.
    Run({"add", kKey, "/v", "Count", "/t", "REG_DWORD", "/d", "4294967295"});
    struct Case {
        std::vector<std::string> aArgs;
        int nStatus;
        std::string strOut;
        std::string strErr;
    };
    const std::string strKeyLine = "\nHKEY_CURRENT_USER\\Software\\Orbanex\n";
    // Names match without regard to case but print as stored, so "count" finds Count. An unset
    // default value is reported as such with status 0, while a missing named value is an error. A
    // search without a match is a third kind: it prints its count on standard output and exits
    // with 1, without an error line.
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
    // All roots are written before one is read, so a shared tree cannot hide. Were two names
    // mapped to one tree, the second add would also find the value Root there, ask about
    // overwriting it, get no answer and exit with 1.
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
    // The answers y, n, yes and no count in any case. Other text brings the question again, so
    // "maybe" then "YES" prints it twice, and the end of the input counts as no. A refusal is
    // reported on standard output with status 1. With /f no question is printed.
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
        // Puts "old" back before each case, since the case before may have deleted the key or
        // changed the value. It needs /f because the value often still exists.
        Run({"add", kKey, "/v", "Name", "/d", "old", "/f"});
        RunResult result = RunReg(c.aArgs, c.strInput);
        EXPECT_EQ(result.nStatus, c.nStatus) << c.pszName;
        EXPECT_EQ(result.strOut, c.strOut) << c.pszName;
        EXPECT_EQ(result.strErr, "") << c.pszName;
        RunResult after = RunReg({"query", kKey, "/v", "Name"});
        if (c.strDataAfter.empty()) {
            EXPECT_EQ(after.strErr, kNotFound) << c.pszName;
        } else {
            // The forced case writes to NAME and still expects Name here: overwriting a value
            // keeps the spelling it was created with.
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
    // An import accepts the deletion of a key or value that is not there, as the end state is the
    // one asked for. Deleting Drop has to take its subkey Deeper with it. The version 5 header is
    // used here in a plain 8-bit file.
    WriteWholeFile(strFile, "Windows Registry Editor Version 5.00\r\n\r\n"
                            "[-HKEY_CURRENT_USER\\Software\\Orbanex\\Drop]\r\n"
                            "[-HKEY_CURRENT_USER\\Software\\Orbanex\\NeverWasHere]\r\n"
                            "[HKEY_CURRENT_USER\\Software\\Orbanex]\r\n"
                            "\"two\"=-\r\n"
                            "\"not there\"=-\r\n");
    RunResult imported = RunReg({"import", strFile});
    EXPECT_EQ(imported.nStatus, 0) << imported.strErr;
    // Four matches: the values one, three and a, and the subkey Keep.
    EXPECT_EQ(RunReg({"query", k, "/s"}).strOut, R"(
HKEY_CURRENT_USER\Software\Orbanex
    one    REG_SZ    1
    three    REG_SZ    3

HKEY_CURRENT_USER\Software\Orbanex\Keep
    a    REG_SZ    1

End of search: 4 match(es) found.
)");

    Run({"delete", k, "/v", "three", "/f"});
    // Unlike the import above, the command line reports a value that is already gone as an error.
    EXPECT_EQ(RunReg({"delete", k, "/v", "three", "/f"}).strErr, kNotFound);
    // /va empties the key but leaves the key itself, so Keep still shows up and counts as one of
    // the two matches.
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
    const std::string strLoneCr =
        "the lines end in a carriage return alone (CR); a .reg file's lines end in CR LF or LF";
    // "REGEDIT4", an empty line and a third that ends in half a character.
    std::string strOddUtf16 = "\xFF\xFE";
    // Each character becomes its byte and a zero, which is UTF-16 with the low byte first, as the
    // mark FF FE announces. With the 13 characters, the mark and the single byte added after the
    // loop, the file is 29 bytes long.
    for (char c : std::string("REGEDIT4\r\n\r\n;"))
        strOddUtf16 += std::string{c, '\0'};
    strOddUtf16 += ';';
    std::string strDeepKey = "HKEY_CURRENT_USER";
    // The loop runs kMaxKeyDepth + 1 times, so the key lies exactly one level too deep.
    for (int i = 0; i <= kMaxKeyDepth; ++i)
        strDeepKey += "\\k";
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
        {"lines ending in CR alone", "REGEDIT4\r\r[HKEY_CURRENT_USER\\Software\\Orbanex]\r",
         "line 1: " + strLoneCr},
        {"lines ending in CR alone after the header",
         strValid + "[HKEY_CURRENT_USER\\Software\\Orbanex]\r\"a\"=\"b\"\r",
         "line 8: " + strLoneCr},
        {"UTF-16 with an odd number of bytes", strOddUtf16,
         "line 3: the file ends in half a UTF-16 character (it is " +
             std::to_string(strOddUtf16.size()) + " bytes long, an odd number)"},
        {"a key deeper than the registry holds", strValid + "[" + strDeepKey + "]\n\"v\"=\"x\"\n",
         "line 8: cannot create the key " + strDeepKey + ": a key may lie at most " +
             std::to_string(kMaxKeyDepth) + " levels below its root (error #87)"},
    };
    std::string strPath = File("bad.reg");
    std::string strBefore = DumpDatabase();
    // DumpDatabase returns an empty string when it cannot open the file. Two such failures would
    // compare as equal, so the test stops here in that case.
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
    // The data cases sit at the edges: 4294967296 is one more than 32 bits hold, "abc" is one and
    // a half bytes, and "a\0\0b" has an empty string in the middle, which in a REG_MULTI_SZ means
    // the end of the list. Switches are checked per operation, so /f is unknown to query.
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
    // The refusal has to come before the file is opened for writing, as opening with truncation
    // would already have destroyed its content.
    EXPECT_EQ(ReadWholeFile(strFile), "keep me");

    RunResult overwritten = RunReg({"export", kKey, strFile, "/Y"});
    EXPECT_EQ(overwritten.nStatus, 0) << overwritten.strErr;
    EXPECT_EQ(ReadWholeFile(strFile),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orbanex]\n\"a\"=\"1\"\n\n");
    EXPECT_EQ(RunReg({"export", "HKCU\\Software\\Nowhere", File("new.reg")}).strErr, kNotFound);
}

// The export of kKey while it holds nothing but the value a. An empty line follows the last
// section too.
const char* const kOneValueExport =
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orbanex]\n\"a\"=\"1\"\n\n";

mode_t ModeOf(const std::string& strPath) {
    // stat follows links, so a link shows the mode of its target. A file that cannot be examined
    // gives 0, which differs from the 0600 expected. The mask drops the file type and keeps the
    // permission bits with setuid, setgid and sticky.
    struct stat st {};
    return stat(strPath.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A link and a file of mode 600 stay what they are: the file behind the link
// gets the export, and keeps its mode.
TEST_F(NivlorRegTest, ExportOverwritesTheFileBehindALinkAndKeepsItsMode) {
    Run({"add", kKey, "/v", "a", "/d", "1"});
    const std::string strTarget = File("private.reg");
    WriteWholeFile(strTarget, "old");
    ASSERT_EQ(chmod(strTarget.c_str(), 0600), 0);
    // The target is relative and is looked up in the folder of the link, so the link works
    // wherever the temporary folder lies.
    ASSERT_EQ(symlink("private.reg", File("link.reg").c_str()), 0);
    for (const char* pszName : {"link.reg", "private.reg"}) {
        SCOPED_TRACE(pszName);
        // Puts the old text back, so the second round cannot pass on what the first one wrote.
        WriteWholeFile(strTarget, "old");
        RunResult result = RunReg({"export", kKey, File(pszName), "/y"});
        EXPECT_EQ(result.nStatus, 0) << result.strErr;
        EXPECT_EQ(result.strOut, kSuccess);
        EXPECT_EQ(ReadWholeFile(strTarget), kOneValueExport);
        EXPECT_EQ(ModeOf(strTarget), 0600u);
        std::error_code ec;
        // read_symlink returns the text stored in the link. It fails if the export put a regular
        // file in place of the link, for example by renaming a temporary file over it.
        EXPECT_EQ(std::filesystem::read_symlink(File("link.reg"), ec), "private.reg");
    }
}

// Runs nivlor-reg among mounts of the test's own, in a namespace of its own.
class MountNamespaceTest : public NivlorRegTest {
protected:
    // Mounting needs privileges, so without root these tests count as skipped, not failed.
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounts need root";
        ASSERT_TRUE(m_mounts.Ready());
    }

    test::CMountNamespace m_mounts;
};

// A /dev of the test's own, made as the machine's is: a fault that replaced
// /dev/stdout or /dev/full would replace only these.
class PrivateDevTest : public MountNamespaceTest {
protected:
    void SetUp() override {
        MountNamespaceTest::SetUp();
        // GTEST_SKIP and ASSERT leave just the SetUp of the base class. Without this check the
        // set-up would go on to mount although the namespace may not be usable.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The mount has to come first: the chain stops at the first failure, so if the tmpfs is
        // missing no node is made in the /dev below it. Returning errno lets the assertion print
        // the reason. The device numbers are those of Linux for null, full and urandom.
        ASSERT_EQ(m_mounts.RunInside([] {
            if (mount("tmpfs", "/dev", "tmpfs", 0, "size=64k,mode=755") != 0 ||
                symlink("/proc/self/fd/1", "/dev/stdout") != 0 ||
                mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0 ||
                mknod("/dev/full", S_IFCHR | 0666, makedev(1, 7)) != 0 ||
                mknod("/dev/urandom", S_IFCHR | 0666, makedev(1, 9)) != 0)
                return errno;
            return 0;
        }),
                  0);
        // Added from outside the namespace. The exports run inside it but inherit the same
        // NIVLOR_REGISTRY, so they read this value.
        Run({"add", kKey, "/v", "a", "/d", "1"});
    }

    // Whether /dev/NAME inside is still the node it was made as.
    bool Unchanged(const char* pszName, mode_t type) const {
        const std::string strPath = std::string("/dev/") + pszName;
        // lstat looks at the link itself, where stat would follow /dev/stdout to whatever it
        // points at. A node replaced by a regular file differs in type. EEXIST serves here just as
        // a value other than 0.
        return m_mounts.RunInside([&] {
            struct stat st;
            if (lstat(strPath.c_str(), &st) != 0)
                return errno;
            return (st.st_mode & S_IFMT) == type ? 0 : EEXIST;
        }) == 0;
    }
};

TEST_F(PrivateDevTest, ExportToStandardOutputWritesIntoIt) {
    // /y is needed because /dev/stdout exists. The link leads to descriptor 1, which is the pipe
    // from RunProgram, so the exported text arrives in strOut ahead of the success message.
    RunResult result = RunReg({"export", kKey, "/dev/stdout", "/y"}, "", {"", &m_mounts});
    EXPECT_EQ(result.nStatus, 0) << result.strErr;
    EXPECT_EQ(result.strOut, kOneValueExport + kSuccess);
    EXPECT_EQ(result.strErr, "");
    EXPECT_TRUE(Unchanged("stdout", S_IFLNK));
}

TEST_F(PrivateDevTest, ExportToAFullDeviceFailsWithItsReason) {
    // Writing to /dev/full fails with ENOSPC although opening it works. The program therefore has
    // to notice errors that show up during the write or as late as the flush, and must not print
    // its success message.
    RunResult result = RunReg({"export", kKey, "/dev/full", "/y"}, "", {"", &m_mounts});
    EXPECT_EQ(result.nStatus, 1);
    EXPECT_EQ(result.strOut, "");
    EXPECT_EQ(result.strErr, "ERROR: Cannot write the file /dev/full: No space left on device.\n");
    EXPECT_TRUE(Unchanged("full", S_IFCHR));
}

// Every file in a folder with its bytes: what a refused open must leave as it was.
std::map<std::string, std::string> FolderContents(const std::string& strFolder) {
    // A map keeps the names sorted, since directory_iterator promises no order. A journal or
    // another side file left by SQLite would appear as an additional name.
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(strFolder))
        contents[entry.path().filename()] =
            entry.is_regular_file() ? ReadWholeFile(entry.path()) : "(not a file)";
    return contents;
}

TEST_F(NivlorRegTest, RegistryFilesThatCannotBeUsedAreNamed) {
    struct Case {
        const char* pszWhat;
        std::string strName; // in a folder of its own, "files"
        std::function<void(const std::string&)> fnMake;
        std::string strReason;
    };
    // sqlite3_open creates the file when it is missing, so this builds the database from nothing.
    // It takes the statements in one string, separated by semicolons.
    auto sql = [](const std::string& strPath, const char* pszSql) {
        sqlite3* pDb = nullptr;
        ASSERT_EQ(sqlite3_open(strPath.c_str(), &pDb), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(pDb, pszSql, nullptr, nullptr, nullptr), SQLITE_OK) << pszSql;
        sqlite3_close(pDb);
    };
    // The cases rule out shortcuts in telling a store from a strange file. Having tables called
    // reg_key and reg_value is not enough when there is another one too, and a database without
    // tables is refused if it carries a different application id. In the last case the id is
    // accepted, so the refusal has to name the version.
    const Case aCases[] = {
        {"a text file", "notes.txt",
         [](const std::string& strPath) { WriteWholeFile(strPath, std::string(4096, 'x')); },
         "is not a registry database (error #1015)"},
        {"a folder", "folder.db",
         [](const std::string& strPath) { std::filesystem::create_directory(strPath); },
         "is a folder (error #110)"},
        {"another program's database", "other.db",
         [&](const std::string& strPath) {
             sql(strPath, "CREATE TABLE invoice(id INTEGER PRIMARY KEY, total); "
                          "INSERT INTO invoice VALUES (1, 99)");
         },
         "is the database of another program (error #1015)"},
        {"another program's database holding the store's tables", "lookalike.db",
         [&](const std::string& strPath) {
             sql(strPath, "CREATE TABLE reg_key(id); CREATE TABLE reg_value(seq); "
                          "CREATE TABLE invoice(id)");
         },
         "is the database of another program (error #1015)"},
        {"an empty database marked by another program", "marked.db",
         [&](const std::string& strPath) { sql(strPath, "PRAGMA application_id = 1234"); },
         "is the database of another program (error #1015)"},
        {"a store of a later version", "later.db",
         [&](const std::string& strPath) {
             sql(strPath, "PRAGMA application_id = 0x4E765267; PRAGMA user_version = 2");
         },
         "is of registry version 2, which this program does not read (error #1015)"},
    };
    const std::string strFolder = File("files");
    std::filesystem::create_directory(strFolder);
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strPath = strFolder + "/" + c.strName;
        c.fnMake(strPath);
        // Taken after the file of this case is made. Files from earlier cases stay in the folder,
        // so the comparison covers them as well.
        const auto before = FolderContents(strFolder);
        // One operation that reads and one that writes: both have to refuse before they touch the
        // file.
        for (const char* pszOperation : {"query", "add"}) {
            // Sets just strRegistry of the RunPlace; the mounts stay those of the machine.
            RunResult result = RunReg({pszOperation, kKey}, "", {strPath});
            EXPECT_EQ(result.nStatus, 1);
            EXPECT_EQ(result.strOut, "");
            EXPECT_EQ(result.strErr,
                      "ERROR: The registry file " + strPath + " " + c.strReason + ".\n");
        }
        EXPECT_EQ(FolderContents(strFolder), before) << "the file or its folder changed";
    }
}

// The registry on a small tmpfs of the test's own.
class SmallDiskTest : public MountNamespaceTest {
protected:
    void SetUp() override {
        MountNamespaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_strDisk = File("disk");
        std::filesystem::create_directory(m_strDisk);
        // Mounted inside the namespace alone. Outside it, the same path stays an empty folder, so
        // commands on this registry have to go through m_place.
        ASSERT_EQ(m_mounts.RunInside([this] {
            return mount("tmpfs", m_strDisk.c_str(), "tmpfs", 0, "size=256k") == 0 ? 0 : errno;
        }),
                  0);
        m_place = {m_strDisk + "/registry.db", &m_mounts};
        // This first add makes the store while there is still room, so the tests start from a
        // working registry with one value.
        RunResult added = RunReg({"add", kKey, "/v", "a", "/d", "1"}, "", m_place);
        ASSERT_EQ(added.nStatus, 0) << added.strErr;
    }

    // For commands on the small disk. RunReg without a place would use the fixture's ordinary
    // registry instead.
    RunResult RunOnDisk(const std::vector<std::string>& aArgs) {
        return RunReg(aArgs, "", m_place);
    }

    std::string m_strDisk;
    RunPlace m_place;
};

TEST_F(SmallDiskTest, ImportThatFillsTheDiskChangesNothingAndSaysSo) {
    std::string strFile = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orbanex\\Big]\n";
    // 6000 values of 40 characters are 240000 bytes and their names add 58890. That makes 298890,
    // more than the 262144 bytes of the disk even before the database's own overhead.
    for (int i = 0; i < 6000; ++i)
        strFile += "\"value " + std::to_string(i) + "\"=\"" + std::string(40, 'x') + "\"\n";
    WriteWholeFile(File("big.reg"), strFile); // outside the small disk

    RunResult imported = RunOnDisk({"import", File("big.reg")});
    EXPECT_EQ(imported.nStatus, 1);
    EXPECT_EQ(imported.strErr, "ERROR: The disk holding the registry file " + m_place.strRegistry +
                                   " is full (error #112).\n");
    // The count of 1 shows that neither the key Big nor a part of its values stayed. It also shows
    // that the store can still be read after the disk was full.
    EXPECT_EQ(RunOnDisk({"query", kKey, "/s"}).strOut,
              "\nHKEY_CURRENT_USER\\Software\\Orbanex\n    a    REG_SZ    1\n\n"
              "End of search: 1 match(es) found.\n");
}

TEST_F(SmallDiskTest, ReadOnlyFileSystemIsReadButNotWritten) {
    // Remounts the same tmpfs, so the registry made in SetUp stays in place and just writing to it
    // is refused.
    ASSERT_EQ(m_mounts.RunInside([this] {
        return mount("tmpfs", m_strDisk.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0
                   ? 0
                   : errno;
    }),
              0);
    // A query has to work without writing: no lock file, journal or upgrade of the store may be
    // needed for it.
    RunResult query = RunOnDisk({"query", kKey, "/v", "a"});
    EXPECT_EQ(query.nStatus, 0) << query.strErr;
    EXPECT_EQ(query.strOut, "\nHKEY_CURRENT_USER\\Software\\Orbanex\n    a    REG_SZ    1\n\n");

    RunResult added = RunOnDisk({"add", kKey, "/v", "b", "/d", "2"});
    EXPECT_EQ(added.nStatus, 1);
    EXPECT_EQ(added.strErr, "ERROR: The registry file " + m_place.strRegistry +
                                " cannot be written: Read-only file system (error #5).\n");

    // A registry file that does not exist has to be made first, even for a query. Here that fails,
    // and the message says so in other words than for an existing file that cannot be written.
    const std::string strNew = m_strDisk + "/new.db";
    RunResult made = RunReg({"query", kKey}, "", {strNew, &m_mounts});
    EXPECT_EQ(made.nStatus, 1);
    EXPECT_EQ(made.strErr, "ERROR: Cannot make the registry file " + strNew +
                               ": Read-only file system (error #5).\n");
}

// A store made by an earlier program without the depth limit may hold keys
// deeper than a walk goes; query and export name the key where they stop.
TEST_F(NivlorRegTest, WalksStopAtAKeyDeeperThanTheLimit) {
    Run({"add", "HKCU\\a"});
    CloseRegistryStore();
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_registry.DatabasePath().c_str(), &pDb), SQLITE_OK);
    // HKCU\a, then 520 more "a" below it, each the child of the one before.
    ASSERT_EQ(sqlite3_exec(pDb,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 520) INSERT INTO reg_key(id, parent, name, fold) "
                           "SELECT 1000 + i, CASE i WHEN 1 THEN (SELECT id FROM reg_key WHERE "
                           "parent = 2 AND fold = 'A') ELSE 999 + i END, 'a', 'A' FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(pDb);
    std::string strDeepest = "HKEY_CURRENT_USER";
    // kMaxKeyDepth + 1 levels: the message names the first key beyond the limit, not the lowest
    // one in the store.
    for (int i = 0; i <= kMaxKeyDepth; ++i)
        strDeepest += "\\a";
    const std::string strError = "ERROR: The key " + strDeepest + " lies deeper than " +
                                 std::to_string(kMaxKeyDepth) +
                                 " levels below its root (error #87).\n";
    EXPECT_EQ(RunReg({"query", "HKCU", "/s"}).strErr, strError);
    EXPECT_EQ(RunReg({"export", "HKCU", File("deep.reg")}).strErr, strError);
    // A failed export must not leave a file that looks complete but lacks the deeper keys.
    EXPECT_FALSE(std::filesystem::exists(File("deep.reg")));
}

// A key too deep whose names are long is named in the message by its start,
// its depth and its length, not whole: in an import, and in a walk of a store
// made before the depth limit.
TEST_F(NivlorRegTest, ATooDeepKeyOfLongNamesIsNamedShort) {
    const std::string strLevel(200, 'k');
    std::string strDeepKey = "HKEY_CURRENT_USER";
    // At 201 bytes a level, with its backslash, the full name would make the error line very long;
    // shortening it is what is tested here.
    for (int i = 0; i <= kMaxKeyDepth; ++i)
        strDeepKey += "\\" + strLevel;
    const std::string strFile = File("deep.reg");
    WriteWholeFile(strFile, "REGEDIT4\n\n[" + strDeepKey + "]\n\"v\"=\"x\"\n");

    Run({"add", "HKCU\\a"});
    CloseRegistryStore();
    sqlite3* pDb = nullptr;
    ASSERT_EQ(sqlite3_open(m_registry.DatabasePath().c_str(), &pDb), SQLITE_OK);
    // HKCU\a, then 520 more long names below it, each the child of the one before.
    const std::string strInsert =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 520) "
        "INSERT INTO reg_key(id, parent, name, fold) SELECT 1000 + i, CASE i WHEN 1 THEN "
        "(SELECT id FROM reg_key WHERE parent = 2 AND fold = 'A') ELSE 999 + i END, '" +
        strLevel + "', upper('" + strLevel + "') FROM n";
    // The same chain as in the test before, with names of 200 characters. upper() supplies the
    // fold column, which holds the name in capitals, as 'A' for a.
    ASSERT_EQ(sqlite3_exec(pDb, strInsert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(pDb);
    std::string strDeepest = "HKEY_CURRENT_USER\\a";
    // Counts from 1 because \a is already the first level, which again makes kMaxKeyDepth + 1
    // levels.
    for (int i = 1; i <= kMaxKeyDepth; ++i)
        strDeepest += "\\" + strLevel;

    struct Case {
        const char* m_pszName;
        std::vector<std::string> m_astrArguments;
        std::string m_strStart;
        std::string m_strKey;
        std::string m_strEnd;
    };
    const std::string strDepthLimit = std::to_string(kMaxKeyDepth);
    const Case aCases[] = {
        {"import",
         {"import", strFile},
         "ERROR: line 3: cannot create the key ",
         strDeepKey,
         ": a key may lie at most " + strDepthLimit + " levels below its root (error #87)\n"},
        {"query",
         {"query", "HKCU", "/s"},
         "ERROR: The key ",
         strDeepest,
         " lies deeper than " + strDepthLimit + " levels below its root (error #87).\n"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        const RunResult result = RunReg(testCase.m_astrArguments);
        EXPECT_EQ(result.nStatus, 1);
        // There is one backslash before each level and none inside these names, so counting them
        // gives the depth.
        const std::size_t nLevels =
            std::count(testCase.m_strKey.begin(), testCase.m_strKey.end(), '\\');
        // The start is cut after 200 bytes and not at a backslash. For the import that is the 17
        // bytes of the root name, one backslash and 182 of the 200 letters of the first level; the
        // depth and the length then stand for the rest.
        EXPECT_EQ(result.strErr, testCase.m_strStart + testCase.m_strKey.substr(0, 200) +
                                     "... (a key " + std::to_string(nLevels) +
                                     " levels below its root, " +
                                     std::to_string(testCase.m_strKey.size()) + " bytes long)" +
                                     testCase.m_strEnd);
    }
}

// The reader and writer on their own.

std::vector<BYTE> Bytes(std::string_view sv) {
    // Takes a string_view so that a caller can give the length and include NUL bytes. Bytes("abc")
    // is three bytes without a terminator.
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
        // Low byte first, to match the mark FF FE at the start of the file.
        strFile += static_cast<char>(ch & 0xFF);
        strFile += static_cast<char>(ch >> 8);
    }
    std::vector<RegFileSection> aSections;
    std::string strError;
    // The last line gives hex(2) data of a single byte, which cannot be UTF-16. It is the seventh
    // line, and the error has to name it even though the lines before it are correct.
    ASSERT_FALSE(ParseRegFile(strFile, aSections, strError));
    EXPECT_EQ(strError, "line 7: UTF-16 string data with an odd number of bytes");

    // Cuts off that last line; its length in characters is doubled because each takes two bytes in
    // the file. The rest has to parse, and the single section expected below shows that the failed
    // attempt left none behind in aSections.
    strFile.resize(strFile.size() - std::u16string(u"\"Raw\"=hex(2):25\r\n").size() * 2);
    ASSERT_TRUE(ParseRegFile(strFile, aSections, strError)) << strError;
    ASSERT_EQ(aSections.size(), 1u);
    EXPECT_EQ(aSections[0].m_key.m_strSubKey, "Software\\M\xC3\xBCller");
    ASSERT_EQ(aSections[0].m_aValues.size(), 3u);
    const RegValue& sz = aSections[0].m_aValues[0].m_value;
    // The literal is split before the e because e is a hex digit: written together, the escape
    // would go on and read 9Fe.
    EXPECT_EQ(sz.m_strName, "Gr\xC3\xBC\xC3\x9F"
                            "e");
    // Strings are kept as UTF-8 with their terminator: S, c, h, two bytes for the umlaut, n and
    // NUL make 7.
    EXPECT_EQ(sz.m_abData, Bytes(std::string_view("Sch\xC3\xB6n\0", 7)));
    // Hex data of the string types is converted from UTF-16 as well, so the 8 bytes in the file
    // become the 4 bytes of %A% and its NUL. In the list below, fc,00 turns into the two bytes C3
    // BC, and both closing NULs stay.
    EXPECT_EQ(aSections[0].m_aValues[1].m_value.m_abData, Bytes(std::string_view("%A%\0", 4)));
    EXPECT_EQ(aSections[0].m_aValues[2].m_value.m_abData,
              Bytes(std::string_view("a\0\xC3\xBC\0\0", 6)));
}

TEST(RegFileTest, AcceptedLayouts) {
    // Allowed variations: spaces around a section and around the equals sign, hex bytes of one
    // digit, keywords in capitals, a continuation line with nothing but its backslash, and hex
    // data with no bytes at all.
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
    // A value spread over several lines carries the number of the line where it starts.
    EXPECT_EQ(a[1].m_nLine, 6);
    EXPECT_EQ(a[2].m_value.m_abData.size(), 0u);
    // The type in the brackets is hexadecimal, so b is 11.
    EXPECT_EQ(a[3].m_value.m_dwType, 11u);
    // A dword becomes four bytes with the lowest first: 1F gives 1f, 00, 00, 00.
    EXPECT_EQ(a[4].m_value.m_abData, (std::vector<BYTE>{0x1f, 0, 0, 0}));
}

// Values no quoted string or dword line holds exactly go out as hex and come back the same.
TEST(RegFileTest, OddValuesRoundTripAsHex) {
    RegFileSection section;
    ASSERT_TRUE(ParseKeyName("HKLM\\Software\\Odd", section.m_key));
    // A quoted string stands for its text plus one closing NUL. Data with a NUL inside, without
    // one at the end or with no bytes at all would come back changed from quotes, and a line break
    // would split the line. A dword line stands for exactly four bytes, so three need hex too.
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
    // The 70-letter name with its quotes and "=hex:" already takes 77 characters. A byte, its
    // comma and the backslash would make 81, so there the writer has to break the line before the
    // first byte to stay within 80.
    for (int i = 0; i < 100 && std::getline(lines, strLine); ++i)
        EXPECT_LE(strLine.size(), 80u) << strLine;

    std::vector<RegFileSection> aSections;
    ASSERT_TRUE(ParseRegFile(strFile, aSections, strError)) << strError << "\n" << strFile;
    ASSERT_EQ(aSections.size(), 1u);
    // Has to be an ASSERT: the loop below uses the same index in both lists.
    ASSERT_EQ(aSections[0].m_aValues.size(), std::size(aValues));
    for (size_t i = 0; i < std::size(aValues); ++i) {
        const RegValue& back = aSections[0].m_aValues[i].m_value;
        EXPECT_EQ(back.m_strName, aValues[i].m_strName);
        EXPECT_EQ(back.m_dwType, aValues[i].m_dwType) << aValues[i].m_strName;
        EXPECT_EQ(back.m_abData, aValues[i].m_abData) << aValues[i].m_strName;
    }

    // Data can fall back to hex, but a name has no such form in a .reg file. The writer therefore
    // refuses the whole file, and the message shows the line break as \x0a to stay on one line
    // itself.
    section.m_aValues = {{{"two\nlines", REG_SZ, Bytes(std::string_view("x\0", 2))}, false, 0}};
    EXPECT_FALSE(FormatRegFile({section}, strFile, strError));
    EXPECT_EQ(strError, "the value name 'two\\x0alines' under HKEY_LOCAL_MACHINE\\Software\\Odd "
                        "holds a line break");
}

} // namespace
} // namespace nivlor
