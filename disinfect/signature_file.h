// CSignatureFile: the signature table read from a signature file, the
// matching of program files against it, and the finding and removal of the
// running trojan server that matches (trojan_removal.cpp, startup_entries.cpp,
// quarantine.cpp). An object serves one scan or one check on one thread.
#pragma once

#include "disinfect/program_processes.h"
#include "disinfect/signature_format.h"
#include "host/prompts.h"
#include "platform/proc/process_table.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nivlor {

// The folder part of a path, up to and with its last "/" or "\" (empty when
// there is none), and the file name after it.
struct FileNameParts {
    std::string m_strFolder;
    std::string m_strFileName;
};

// One program file that a signature matches, and the processes that run it
// (under any of its names), in the order listed.
struct RunningTrojan {
    FileIdentity m_file;
    std::vector<ProcessEntry> m_aProcesses;
};

class CSignatureFile {
public:
    // Room for the records of one file and the end marker after them.
    static constexpr std::size_t kTableSize = 50;
    static constexpr std::size_t kMaxRecords = kTableSize - 1;

    // Message boxes and dialogs go to prompts, which must outlive the object.
    // The table starts empty.
    explicit CSignatureFile(IPrompts& prompts);

    // Reads the records of the signature file into the table and returns how
    // many it holds. A file that cannot be opened is reported in a message box
    // and gives 0, as does one shorter than its count; the table then stays
    // as it was. Of a file with more than kMaxRecords records the first
    // kMaxRecords are taken; a file that ends inside a record gives the whole
    // records before it.
    int Load(const std::string& strFileName);

    // True when a record of kind nKind has both its patterns in the file.
    bool Matches(const std::string& strFileName, std::int32_t nKind) const;

    // True when the five bytes at nOffset of the regular file strFileName are
    // abPattern. Anything else (a FIFO, a device, a folder) never matches and
    // is never waited for.
    static bool CompareAt(const std::string& strFileName, std::int32_t nOffset,
                          const SignaturePattern& abPattern);

    // Checks the program file of every running process but this program
    // against the records of kind nKind (read through /proc, so also a file
    // moved or deleted since), and asks the user about each matching file
    // once, however many processes run it; with none found it shows
    // CAlertDialog. False when the process list cannot be read.
    bool ScanProcesses(std::int32_t nKind);

    // Asks the user about the file and, on Disinfect, ends every process that
    // runs it, removes the start-up values of each of its names, moves it into
    // the quarantine folder once and deletes its other names, and reports how
    // that went: CAlertDialog when a process could not be ended or the file
    // could not be moved.
    void CheckProcess(const RunningTrojan& trojan, std::int32_t nKind);

    // Ends the process (SIGKILL) when it is still the one listed: a process
    // that got its id since is never hit. True when it was ended.
    static bool TerminateTrojanProcess(const ProcessEntry& process);

    // Deletes every start-up value under HKEY_LOCAL_MACHINE RunServices and
    // Run, then HKEY_CURRENT_USER Run, that starts the file of strPath, and
    // for NetBus 2.0 Pro the server's own key. False when a key could not be
    // read or a deletion failed; the keys after it are not looked at.
    static bool RemoveStartupEntries(const std::string& strPath, std::int32_t nKind);

    // The "Infected" folder of the current directory, made when missing
    // (only the user may look in). False, strWhy saying why, when there is none.
    static bool MakeInfectedFolder(std::string& strFolder, std::string& strWhy);

    // Moves the file (a link as the link) into "Infected" under a name of its
    // own; strNewName gets that name. False, strWhy saying why, when it could
    // not be moved.
    static bool MoveIntoInfectedFolder(const std::string& strPath, std::string& strNewName,
                                       std::string& strWhy);

    // Moves the file into "Infected" in the current directory under a name
    // of its own and deletes the trojan's companion files. strNewName gets
    // the file's new name. False when the file could not be moved; strWhy
    // then says why, naming the target where one was chosen.
    static bool MoveToInfected(const std::string& strPath, std::int32_t nKind,
                               std::string& strNewName, std::string& strWhy);

    // Gives strPath, a path in the quarantine folder, the first free
    // extension of 000 to 999. False, strPath unchanged, when all are taken.
    static bool MakeUniqueInfectedName(std::string& strPath);

    static FileNameParts SplitFileName(const std::string& strPath);

private:
    IPrompts& m_prompts;
    std::array<SignatureRecord, kTableSize> m_aTable{};
    bool m_bFound = false;
};

} // namespace nivlor
