/*
 * Runs one registry command from its words to its exit status. RunRegCommand makes a CRegTool for
 * the call; Run parses the words into RegArguments with the help of a table of operations,
 * resolves the key name and hands both to one handler. Handlers read and change the registry
 * through key handles and report on the console's streams. Adding, importing and deleting all
 * values run inside a transaction, which must be begun before the first change and is closed by a
 * commit or a rollback. Export collects the whole tree in memory before it writes the file.
 */
#include "tools/reg_command.h"

#include "platform/files/atomic_file.h"
#include "platform/win32/reg_file.h"
#include "platform/win32/reg_file_import.h"
#include "platform/win32/registry_key.h"
#include "tools/reg_value_text.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sys/stat.h>

namespace nivlor {

namespace {

constexpr const char* kSuccess = "The operation completed successfully.";
constexpr const char* kCancelled = "The operation was cancelled by the user.";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kIndent = "    ";

// A question is asked again after an answer that is neither yes nor no, this often.
constexpr int kMaxQuestions = 8;
// .reg files larger than this are refused.
constexpr std::streamoff kMaxFileSize = std::streamoff{1} << 30;

enum class RegOperation { Query, Add, Delete, Import, Export };

// One row drives the parser for one operation: which switches it knows, how many positionals it
// demands, and whether words that look like switches may be file names. The usage text is printed
// as it stands, so it has to be kept in step with the other fields by hand.
struct OperationInfo {
    RegOperation operation;
    const char* pszName;
    const char* pszSwitches; // allowed switches, space-separated, with "=" when taking an argument
    int cPositional;
    bool bFileSlots; // positionals after the key are file names
    const char* pszUsage;
};

// A switch added here also needs its own branch in the chain in ParseArguments that picks the
// flag. Without one it falls through to the last branch and counts as a request for help.
const OperationInfo g_aOperations[] = {
    {RegOperation::Query, "query", "v= ve s ?", 1, false,
     "nivlor-reg query KEY [/v NAME | /ve] [/s]\n"
     "  KEY   ROOT\\SubKey, ROOT one of HKLM, HKCU, HKCR, HKU, HKCC, HKDD\n"
     "        or their full HKEY_... names\n"
     "  /v    the value NAME only\n"
     "  /ve   the default value only\n"
     "  /s    the key and all its subkeys\n"},
    {RegOperation::Add, "add", "v= ve t= d= f ?", 1, false,
     "nivlor-reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]\n"
     "  /v    the value NAME to add\n"
     "  /ve   the default value\n"
     "  /t    REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,\n"
     "        REG_BINARY or REG_NONE\n"
     "  /d    the data: REG_MULTI_SZ items separated by \\0, REG_DWORD decimal or 0x hex,\n"
     "        REG_BINARY and REG_NONE hex digits\n"
     "  /f    overwrite an existing value without asking\n"},
    {RegOperation::Delete, "delete", "v= ve va f ?", 1, false,
     "nivlor-reg delete KEY [/v NAME | /ve | /va] [/f]\n"
     "  /v    delete the value NAME\n"
     "  /ve   delete the default value\n"
     "  /va   delete all values of the key\n"
     "  /f    delete without asking\n"
     "Without /v, /ve or /va the key goes with all its subkeys.\n"},
    {RegOperation::Import, "import", "?", 1, true,
     "nivlor-reg import FILE.reg\n"
     "  FILE.reg   a REGEDIT4 or Windows Registry Editor Version 5.00 file;\n"
     "             all of it is applied or, on any fault, none\n"},
    {RegOperation::Export, "export", "y ?", 2, true,
     "nivlor-reg export KEY FILE.reg [/y]\n"
     "  Writes the key and its subkeys as a REGEDIT4 file.\n"
     "  /y    overwrite an existing file\n"},
};

const char* g_pszUsage = "nivlor-reg query | add | delete | import | export ...\n"
                         "Type \"nivlor-reg OPERATION /?\" for the usage of one operation.\n";

// Each switch with an argument has a flag beside its string, because an empty argument is still an
// argument: /v "" sets bValue and leaves strValue empty, which names the default value.
struct RegArguments {
    const OperationInfo* pInfo = nullptr;
    std::vector<std::string> aPositional;
    bool bValue = false;
    std::string strValue;
    bool bDefault = false;
    bool bAllValues = false;
    bool bRecurse = false;
    bool bType = false;
    std::string strType;
    bool bData = false;
    std::string strData;
    bool bForce = false;
    bool bOverwrite = false;
    bool bHelp = false;
};

std::string Lower(std::string_view sv) {
    std::string str(sv);
    for (char& c : str)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return str;
}

// Compares whole items, so "v" does not match "ve". In "v= ve s ?" the first item is "v=": the "="
// is cut off, the name "v" matches, and bTakesArgument becomes true. When nothing matches,
// bTakesArgument is left as it was.
bool HasSwitch(const OperationInfo& info, const std::string& strName, bool& bTakesArgument) {
    std::string_view sv = info.pszSwitches;
    while (!sv.empty()) {
        size_t nSpace = sv.find(' ');
        std::string_view svItem = sv.substr(0, nSpace);
        bool bArg = !svItem.empty() && svItem.back() == '=';
        if (bArg)
            svItem.remove_suffix(1);
        if (svItem == strName) {
            bTakesArgument = bArg;
            return true;
        }
        if (nSpace == std::string_view::npos)
            break;
        sv.remove_prefix(nSpace + 1);
    }
    return false;
}

// Names match in any case; show the one the store keeps.
void ShowStoredName(HKEY hKey, RegValue& value) {
    // This is for display only, so a failed read is not reported: the name then stays as the user
    // typed it. The default value has an empty name and nothing to look up.
    std::vector<RegValue> aValues;
    if (value.m_strName.empty() || ReadValues(hKey, aValues) != ERROR_SUCCESS)
        return;
    for (const RegValue& stored : aValues) {
        if (EqualsNoCase(stored.m_strName, value.m_strName)) {
            value.m_strName = stored.m_strName;
            return;
        }
    }
}

// Holds the state of a single command. m_strOperation and m_strTooDeep are set on the way and not
// cleared again, so a second Run on the same object could report the words of the first;
// RunRegCommand makes a new object for each call.
class CRegTool {
public:
    explicit CRegTool(RegConsole& console) : m_c(console) {}
    int Run(const std::vector<std::string>& aArgs);

private:
    bool ParseArguments(const std::vector<std::string>& aArgs, RegArguments& args);
    int SyntaxError(const std::string& strDetail);
    int Error(const std::string& strLine);
    int RegistryError(LONG rc);
    // A key of a store made before its depth limit, deeper than a walk goes.
    LONG TooDeep(const std::string& strKey);
    int Success();
    int Cancelled();
    // Ends the transaction the command began: commits it when rc is
    // ERROR_SUCCESS, else, or when the commit fails, rolls it back.
    int EndTransaction(LONG rc);
    bool Ask(const std::string& strQuestion);
    bool ParseKey(const std::string& strText, RegKeyName& key);

    int Query(const RegArguments& args, const RegKeyName& key);
    int Add(const RegArguments& args, const RegKeyName& key);
    int Delete(const RegArguments& args, const RegKeyName& key);
    int Import(const RegArguments& args);
    int Export(const RegArguments& args, const RegKeyName& key);

    void PrintValue(const RegValue& value);
    LONG QueryTree(const RegArguments& args, HKEY hKey, const std::string& strFull, int nDepth,
                   int& cMatches);
    LONG ReadTree(HKEY hKey, const RegKeyName& key, int nDepth,
                  std::vector<RegFileSection>& aSections);
    RegConsole& m_c;
    std::string m_strOperation; // for the usage hint
    std::string m_strTooDeep;   // the words for TooDeep's failure
};

// Returns the exit status so that a handler can report and leave in one statement; ParseArguments
// ignores it and returns false instead. Until the operation is recognised m_strOperation is empty,
// and the hint points to the general usage.
int CRegTool::SyntaxError(const std::string& strDetail) {
    m_c.m_err << "ERROR: Invalid syntax." << (strDetail.empty() ? "" : " ") << strDetail << "\n";
    if (m_strOperation.empty())
        m_c.m_err << "Type \"nivlor-reg /?\" for usage.\n";
    else
        m_c.m_err << "Type \"nivlor-reg " << m_strOperation << " /?\" for usage.\n";
    return 1;
}

int CRegTool::Error(const std::string& strLine) {
    m_c.m_err << strLine << "\n";
    return 1;
}

// The order of the tests decides the message. A missing key or value gets the fixed text whatever
// other reason is on record. Next comes a recorded reason, where the one from TooDeep goes before
// the one from RegistryFailureText. Only without a reason do the plain access and number messages
// apply.
int CRegTool::RegistryError(LONG rc) {
    if (rc == ERROR_FILE_NOT_FOUND)
        return Error(kNotFound);
    const std::string strReason = m_strTooDeep.empty() ? RegistryFailureText() : m_strTooDeep;
    if (!strReason.empty()) {
        std::string strLine = WithErrorNumber(strReason, rc);
        strLine[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(strLine[0])));
        return Error("ERROR: " + strLine + ".");
    }
    if (rc == ERROR_ACCESS_DENIED)
        return Error("ERROR: Access is denied.");
    return Error("ERROR: The registry failed with error #" + std::to_string(rc) + ".");
}

// Leaves the explanation in m_strTooDeep and returns an ordinary error code, so that the code can
// travel up through the recursive walk and ForEachSubKey until a handler passes it to
// RegistryError, which prints the stored words.
LONG CRegTool::TooDeep(const std::string& strKey) {
    m_strTooDeep = "the key " + ShownKeyName(strKey) + " lies deeper than " +
                   std::to_string(kMaxKeyDepth) + " levels below its root";
    return ERROR_INVALID_PARAMETER;
}

int CRegTool::Success() {
    m_c.m_out << kSuccess << "\n";
    return 0;
}

int CRegTool::Cancelled() {
    m_c.m_out << kCancelled << "\n";
    return 1;
}

int CRegTool::EndTransaction(LONG rc) {
    // A failed rc skips the commit and goes straight to the rollback. Import passes ERROR_SUCCESS
    // because it has already rolled back and returned if a section failed.
    if (rc == ERROR_SUCCESS)
        rc = RegCommitTransaction();
    if (rc != ERROR_SUCCESS) {
        RegRollbackTransaction();
        return RegistryError(rc);
    }
    return Success();
}

// Asks until the answer is yes or no; the end of input is no.
bool CRegTool::Ask(const std::string& strQuestion) {
    // After the last unusable answer the loop ends and the result is no, so input that never
    // answers properly cannot keep the command running or confirm a deletion.
    for (int i = 0; i < kMaxQuestions; ++i) {
        m_c.m_out << strQuestion << " " << std::flush;
        std::string strLine;
        bool bRead = static_cast<bool>(std::getline(m_c.m_in, strLine));
        // At the end of input no Enter was echoed either, so a terminal needs the line break too.
        if (!m_c.m_bInputIsTerminal || !bRead)
            m_c.m_out << "\n";
        if (!bRead)
            return false;
        std::string strAnswer = Lower(strLine);
        // Trailing white space includes the carriage return of a line piped in with Windows line
        // ends: "Yes\r" becomes "yes" and is accepted.
        while (!strAnswer.empty() && std::isspace(static_cast<unsigned char>(strAnswer.back())))
            strAnswer.pop_back();
        size_t nStart = strAnswer.find_first_not_of(" \t");
        strAnswer = nStart == std::string::npos ? "" : strAnswer.substr(nStart);
        if (strAnswer == "y" || strAnswer == "yes")
            return true;
        if (strAnswer == "n" || strAnswer == "no")
            return false;
    }
    return false;
}

bool CRegTool::ParseKey(const std::string& strText, RegKeyName& key) {
    if (ParseKeyName(strText, key))
        return true;
    m_c.m_err << "ERROR: Invalid key name: " << strText << "\n";
    m_c.m_err << "Type \"nivlor-reg " << m_strOperation << " /?\" for usage.\n";
    return false;
}

// Needs at least one word, which Run has checked, since aArgs[0] is read at once. Reports its own
// errors, so the caller only has to return 1.
bool CRegTool::ParseArguments(const std::vector<std::string>& aArgs, RegArguments& args) {
    args.pInfo = nullptr;
    for (const OperationInfo& info : g_aOperations) {
        if (EqualsNoCase(aArgs[0], info.pszName))
            args.pInfo = &info;
    }
    if (!args.pInfo) {
        SyntaxError("Unknown operation " + aArgs[0] + ".");
        return false;
    }
    const OperationInfo& info = *args.pInfo;
    m_strOperation = info.pszName;
    for (size_t i = 1; i < aArgs.size(); ++i) {
        const std::string& strArg = aArgs[i];
        // A lone "/" or "-" is too short for a switch and is treated as a positional.
        bool bSwitchLike = strArg.size() > 1 && (strArg[0] == '/' || strArg[0] == '-');
        bool bTakesArgument = false;
        std::string strName = bSwitchLike ? Lower(strArg.substr(1)) : std::string();
        // A known switch is recognised before file slots are considered. For export the word /y is
        // therefore the switch even where the file name is expected; a file of that name has to be
        // written another way, such as ./y.
        if (bSwitchLike && HasSwitch(info, strName, bTakesArgument)) {
            std::string strValue;
            if (bTakesArgument) {
                if (i + 1 >= aArgs.size()) {
                    SyntaxError("The switch " + strArg + " needs a value.");
                    return false;
                }
                // The next word is taken as it stands, even if it looks like a switch: in "/d /f"
                // the data is "/f" and bForce stays off. The increment keeps the loop from reading
                // that word again.
                strValue = aArgs[++i];
            }
            bool* pbSeen = strName == "v"    ? &args.bValue
                           : strName == "ve" ? &args.bDefault
                           : strName == "va" ? &args.bAllValues
                           : strName == "s"  ? &args.bRecurse
                           : strName == "t"  ? &args.bType
                           : strName == "d"  ? &args.bData
                           : strName == "f"  ? &args.bForce
                           : strName == "y"  ? &args.bOverwrite
                                             : &args.bHelp;
            // Only /? may be repeated. For the others a second use is refused rather than letting
            // the later argument replace the earlier one.
            if (*pbSeen && strName != "?") {
                SyntaxError("The switch " + strArg + " is given twice.");
                return false;
            }
            *pbSeen = true;
            if (strName == "v")
                args.strValue = strValue;
            else if (strName == "t")
                args.strType = strValue;
            else if (strName == "d")
                args.strData = strValue;
            continue;
        }
        // Only the file names of import and export may start like a switch
        // ("/tmp/x.reg").
        bool bFileSlot = info.bFileSlots &&
                         (info.operation == RegOperation::Import || !args.aPositional.empty());
        bool bFull = static_cast<int>(args.aPositional.size()) >= info.cPositional;
        if (bSwitchLike && !bFileSlot && !(bFull && info.bFileSlots)) {
            SyntaxError("Unknown switch " + strArg + ".");
            return false;
        }
        if (static_cast<int>(args.aPositional.size()) >= info.cPositional) {
            SyntaxError("Too many parameters: " + strArg + ".");
            return false;
        }
        args.aPositional.push_back(strArg);
    }
    // Help is answered before the positionals are counted, so "nivlor-reg add /?" works without a
    // key.
    if (args.bHelp)
        return true;
    if (static_cast<int>(args.aPositional.size()) < info.cPositional) {
        // Import has a file name as its first positional, so nothing given means a missing file
        // there and a missing key elsewhere. Export with one positional has its key and lacks the
        // file.
        bool bKeyMissing = args.aPositional.empty() && info.operation != RegOperation::Import;
        SyntaxError(bKeyMissing ? "The key name is missing." : "The file name is missing.");
        return false;
    }
    // Adds the flags as 0 or 1, so a sum above 1 means that at least two of the exclusive switches
    // were given.
    if (args.bValue + args.bDefault + args.bAllValues > 1) {
        SyntaxError(args.bAllValues ? "Give only one of /v, /ve and /va."
                                    : "Give either /v or /ve, not both.");
        return false;
    }
    return true;
}

int CRegTool::Run(const std::vector<std::string>& aArgs) {
    if (aArgs.empty())
        return SyntaxError("");
    if (aArgs.size() == 1 && (aArgs[0] == "/?" || aArgs[0] == "-?" || aArgs[0] == "--help")) {
        m_c.m_out << g_pszUsage;
        return 0;
    }
    RegArguments args;
    if (!ParseArguments(aArgs, args))
        return 1;
    if (args.bHelp) {
        m_c.m_out << args.pInfo->pszUsage;
        return 0;
    }
    // Import leaves before the key is parsed, because its positional is a path and ParseKey would
    // reject it.
    if (args.pInfo->operation == RegOperation::Import)
        return Import(args);
    RegKeyName key;
    if (!ParseKey(args.aPositional[0], key))
        return 1;
    switch (args.pInfo->operation) {
    case RegOperation::Query:
        return Query(args, key);
    case RegOperation::Add:
        return Add(args, key);
    case RegOperation::Delete:
        return Delete(args, key);
    case RegOperation::Export:
        return Export(args, key);
    default:
        return 1;
    }
}

void CRegTool::PrintValue(const RegValue& value) {
    m_c.m_out << kIndent << (value.m_strName.empty() ? "(Default)" : value.m_strName) << kIndent
              << RegTypeName(value.m_dwType) << kIndent
              << FormatQueryData(value.m_dwType, value.m_abData) << "\n";
}

// Prints the key and every key below it that matches, each as its name, its
// values and an empty line; counts the values and subkeys printed.
LONG CRegTool::QueryTree(const RegArguments& args, HKEY hKey, const std::string& strFull,
                         int nDepth, int& cMatches) {
    // The key the walk starts from has depth 0, so keys up to and including kMaxKeyDepth levels
    // below it are visited. The check comes before any read and also bounds the recursion.
    if (nDepth > kMaxKeyDepth)
        return TooDeep(strFull);
    std::vector<RegValue> aValues;
    if (args.bValue || args.bDefault) {
        RegValue value;
        LONG rc = ReadValue(hKey, args.bDefault ? std::string() : args.strValue, value);
        // With /v or /ve a key that lacks the value is no failure: aValues stays empty, the key is
        // not printed, and the walk goes on to its subkeys. Other errors end the whole walk.
        if (rc == ERROR_SUCCESS) {
            ShowStoredName(hKey, value);
            aValues.push_back(std::move(value));
        } else if (rc != ERROR_FILE_NOT_FOUND)
            return rc;
    } else {
        LONG rc = ReadValues(hKey, aValues);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    bool bFilter = args.bValue || args.bDefault;
    if (!bFilter || !aValues.empty()) {
        m_c.m_out << strFull << "\n";
        for (const RegValue& value : aValues)
            PrintValue(value);
        m_c.m_out << "\n";
        cMatches += static_cast<int>(aValues.size());
    }
    return ForEachSubKey(hKey, [&](HKEY hSub, const std::string& strSub) {
        // Subkeys count only when no value name was asked for. A key with 2 values and one subkey
        // holding 3 values gives 2 + 1 + 3 = 6 matches; the starting key itself is not counted.
        if (!bFilter)
            ++cMatches;
        return QueryTree(args, hSub, strFull + "\\" + strSub, nDepth + 1, cMatches);
    });
}

int CRegTool::Query(const RegArguments& args, const RegKeyName& key) {
    CRegKeyHandle hKey;
    LONG rc = hKey.Open(key, KEY_READ);
    if (rc != ERROR_SUCCESS)
        return RegistryError(rc);
    std::string strFull = key.FullName();

    if (args.bRecurse) {
        int cMatches = 0;
        m_c.m_out << "\n";
        // QueryTree prints while it walks, so keys already shown stay on the output when a deeper
        // one fails; the error line then takes the place of the final count.
        rc = QueryTree(args, hKey.Get(), strFull, 0, cMatches);
        if (rc != ERROR_SUCCESS)
            return RegistryError(rc);
        m_c.m_out << "End of search: " << cMatches << " match(es) found.\n";
        // A value asked for by name that no key holds is not found.
        return (args.bValue && cMatches == 0) ? 1 : 0;
    }

    if (args.bValue || args.bDefault) {
        RegValue value;
        rc = ReadValue(hKey.Get(), args.bDefault ? std::string() : args.strValue, value);
        // A default value that was never set is shown as such and counts as success, whereas a
        // missing value asked for with /v goes on to RegistryError.
        if (rc == ERROR_FILE_NOT_FOUND && args.bDefault) {
            m_c.m_out << "\n" << strFull << "\n";
            m_c.m_out << kIndent << "(Default)" << kIndent << "REG_SZ" << kIndent
                      << "(value not set)\n\n";
            return 0;
        }
        if (rc != ERROR_SUCCESS)
            return RegistryError(rc);
        ShowStoredName(hKey.Get(), value);
        m_c.m_out << "\n" << strFull << "\n";
        PrintValue(value);
        m_c.m_out << "\n";
        return 0;
    }

    std::vector<RegValue> aValues;
    std::vector<std::string> aSubKeys;
    // Both lists are read before the first line is printed, so a failed read yields only an error
    // and not half a listing.
    rc = ReadValues(hKey.Get(), aValues);
    if (rc == ERROR_SUCCESS)
        rc = ReadSubKeyNames(hKey.Get(), aSubKeys);
    if (rc != ERROR_SUCCESS)
        return RegistryError(rc);
    m_c.m_out << "\n" << strFull << "\n";
    for (const RegValue& value : aValues)
        PrintValue(value);
    m_c.m_out << "\n";
    for (const std::string& strSub : aSubKeys)
        m_c.m_out << strFull << "\\" << strSub << "\n";
    return 0;
}

int CRegTool::Add(const RegArguments& args, const RegKeyName& key) {
    // /t or /d without a name sets the default value, as reg.exe does.
    bool bSetValue = args.bValue || args.bDefault || args.bType || args.bData;
    std::string strName = args.bValue ? args.strValue : std::string();
    DWORD dwType = REG_SZ;
    // Type and data are checked before the registry is opened, so a mistake in either changes
    // nothing and asks no question.
    if (args.bType && !RegTypeFromName(args.strType, dwType))
        return SyntaxError("Unknown type " + args.strType + ".");
    std::vector<BYTE> abData;
    std::string strError;
    if (bSetValue && !EncodeAddData(dwType, args.strData, args.bData, abData, strError))
        return SyntaxError(strError);

    // Asks only when the value is really there. If the key cannot be opened or the value cannot be
    // read, the command goes on, and a real obstacle shows up in the Create or set call below.
    if (bSetValue && !args.bForce) {
        CRegKeyHandle existing;
        RegValue old;
        if (existing.Open(key, KEY_READ) == ERROR_SUCCESS &&
            ReadValue(existing.Get(), strName, old) == ERROR_SUCCESS) {
            // Releases the key before waiting for an answer, which may take any length of time.
            // For the same reason the transaction begins only after the question.
            existing.Close();
            if (!Ask("Value " + (strName.empty() ? std::string("(Default)") : strName) +
                     " exists, overwrite(Yes/No)?"))
                return Cancelled();
        }
    }

    LONG rc = RegBeginTransaction();
    if (rc != ERROR_SUCCESS)
        return RegistryError(rc);
    CRegKeyHandle hKey;
    // Create opens the key or makes it if it is missing. Without a value to set this is all the
    // command does. Since it happens inside the transaction, a key made here goes away again if
    // setting the value fails.
    rc = hKey.Create(key, KEY_ALL_ACCESS);
    if (rc == ERROR_SUCCESS && bSetValue) {
        // An empty vector may return a null data pointer. This byte gives the call a valid address
        // while the size stays 0, as happens for REG_BINARY or REG_NONE without /d.
        static const BYTE kNoData = 0;
        rc = RegSetValueEx(hKey.Get(), strName.c_str(), dwType,
                           abData.empty() ? &kNoData : abData.data(),
                           static_cast<DWORD>(abData.size()));
    }
    // The handle is closed before the transaction is committed or rolled back.
    hKey.Close();
    return EndTransaction(rc);
}

int CRegTool::Delete(const RegArguments& args, const RegKeyName& key) {
    CRegKeyHandle hKey;
    // Opening the key first means that a missing or inaccessible key is reported at once, before
    // the user is asked to confirm anything.
    LONG rc = hKey.Open(key, KEY_ALL_ACCESS);
    if (rc != ERROR_SUCCESS)
        return RegistryError(rc);
    std::string strFull = key.FullName();

    if (args.bValue || args.bDefault) {
        std::string strName = args.bDefault ? std::string() : args.strValue;
        RegValue value;
        // The data is not used; the read only proves that the value exists, so the question is not
        // asked for a value that is missing.
        rc = ReadValue(hKey.Get(), strName, value);
        if (rc != ERROR_SUCCESS)
            return RegistryError(rc);
        if (!args.bForce && !Ask("Delete the registry value " +
                                 (strName.empty() ? "(Default)" : strName) + "? (Yes/No)"))
            return Cancelled();
        rc = RegDeleteValue(hKey.Get(), strName.c_str());
        return rc == ERROR_SUCCESS ? Success() : RegistryError(rc);
    }

    if (args.bAllValues) {
        if (!args.bForce &&
            !Ask("Delete all values under the registry key " + strFull + "? (Yes/No)"))
            return Cancelled();
        rc = RegBeginTransaction();
        if (rc != ERROR_SUCCESS)
            return RegistryError(rc);
        std::vector<RegValue> aValues;
        // All names are collected before the first deletion, because deleting while enumerating by
        // index would shift the remaining values and skip some. The read follows the question, so
        // values added while the user was deciding are included. The first failure stops the loop
        // and the transaction restores what was deleted.
        rc = ReadValues(hKey.Get(), aValues);
        for (size_t i = 0; rc == ERROR_SUCCESS && i < aValues.size(); ++i)
            rc = RegDeleteValue(hKey.Get(), aValues[i].m_strName.c_str());
        return EndTransaction(rc);
    }

    // The /v, /ve and /va cases have returned by now, so values directly under a root can be
    // deleted although the root itself cannot.
    if (key.IsRoot())
        return Error("ERROR: A root key cannot be deleted: " + strFull);
    // The open only proved that the key exists and can be accessed. The deletion names the key by
    // its path below the root, so the handle is not needed and is not held during the question.
    hKey.Close();
    if (!args.bForce && !Ask("Permanently delete the registry key " + strFull + "? (Yes/No)"))
        return Cancelled();
    rc = RegDeleteKey(key.m_hRoot, key.m_strSubKey.c_str());
    return rc == ERROR_SUCCESS ? Success() : RegistryError(rc);
}

int CRegTool::Import(const RegArguments& args) {
    const std::string& strPath = args.aPositional[0];
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
        return Error("ERROR: Cannot open the file " + strPath + ": " + std::strerror(errno) + ".");
    // The size is found by seeking to the end, and checked before the buffer is allocated. The
    // test for a negative number catches a failed tellg, which returns -1.
    file.seekg(0, std::ios::end);
    std::streamoff nSize = file.tellg();
    if (nSize < 0 || nSize > kMaxFileSize)
        return Error("ERROR: Cannot read the file " + strPath + ".");
    file.seekg(0, std::ios::beg);
    std::string strFile(static_cast<size_t>(nSize), '\0');
    if (!file.read(strFile.data(), nSize))
        return Error("ERROR: Cannot read the file " + strPath + ".");

    std::vector<RegFileSection> aSections;
    std::string strError;
    // The whole file is parsed before the transaction begins, so a syntax error anywhere in it
    // leaves the registry untouched.
    if (!ParseRegFile(strFile, aSections, strError))
        return Error("ERROR: " + strError);

    LONG rc = RegBeginTransaction();
    if (rc != ERROR_SUCCESS)
        return RegistryError(rc);
    // A failure here is described by strError, which is more precise than an error code, so it is
    // printed directly instead of going through EndTransaction.
    if (!ApplyRegFileSections(aSections, strError)) {
        RegRollbackTransaction();
        return Error("ERROR: " + strError);
    }
    return EndTransaction(ERROR_SUCCESS);
}

// The key as one section, then its subkeys in enumeration order, depth first.
LONG CRegTool::ReadTree(HKEY hKey, const RegKeyName& key, int nDepth,
                        std::vector<RegFileSection>& aSections) {
    if (nDepth > kMaxKeyDepth)
        return TooDeep(key.FullName());
    RegFileSection section;
    section.m_key = key;
    std::vector<RegValue> aValues;
    LONG rc = ReadValues(hKey, aValues);
    if (rc != ERROR_SUCCESS)
        return rc;
    for (RegValue& value : aValues)
        section.m_aValues.push_back(RegFileValue{std::move(value), false, 0});
    // The section is stored before the descent, so in the file a parent comes ahead of its
    // subkeys.
    aSections.push_back(std::move(section));
    return ForEachSubKey(hKey, [&](HKEY hSub, const std::string& strSub) {
        RegKeyName subName = key;
        // Below a root the path is just the subkey's name, because a leading backslash would make
        // an empty first part. From HKLM the walk gives "Software" and then "Software\Vendor".
        subName.m_strSubKey = key.IsRoot() ? strSub : key.m_strSubKey + "\\" + strSub;
        return ReadTree(hSub, subName, nDepth + 1, aSections);
    });
}

int CRegTool::Export(const RegArguments& args, const RegKeyName& key) {
    const std::string& strPath = args.aPositional[1];
    CRegKeyHandle hKey;
    LONG rc = hKey.Open(key, KEY_READ);
    if (rc != ERROR_SUCCESS)
        return RegistryError(rc);
    struct stat st;
    // Refuses early, before a possibly long walk. lstat does not follow links, so a symbolic link
    // counts as an existing file even if its target is missing.
    if (!args.bOverwrite && lstat(strPath.c_str(), &st) == 0)
        return Error("ERROR: The file " + strPath + " already exists; give /y to overwrite it.");

    std::vector<RegFileSection> aSections;
    rc = ReadTree(hKey.Get(), key, 0, aSections);
    if (rc != ERROR_SUCCESS)
        return RegistryError(rc);
    std::string strText, strError;
    // The text is complete in memory before the disk is touched, so a key that cannot be read or
    // expressed in the format leaves an existing file as it was.
    if (!FormatRegFile(aSections, strText, strError))
        return Error("ERROR: Cannot export: " + strError + ".");

    // Never half a file under the name; without /y a file that appeared
    // meanwhile is still not overwritten.
    const FileWriteResult written = WriteFileAtomically(
        strPath, strText, args.bOverwrite ? ExistingFile::Replace : ExistingFile::Keep);
    // Reached when the file appeared after the lstat check. It is singled out so that the user
    // gets the same advice about /y in both cases.
    if (written.m_nErrno == EEXIST)
        return Error("ERROR: The file " + strPath + " already exists; give /y to overwrite it.");
    if (!written.Succeeded())
        return Error("ERROR: Cannot write the file " + strPath + ": " +
                     std::strerror(written.m_nErrno) + ".");
    return Success();
}

} // namespace

int RunRegCommand(const std::vector<std::string>& aArgs, RegConsole& console) {
    CRegTool tool(console);
    return tool.Run(aArgs);
}

} // namespace nivlor
