// The Process tab's logic: a snapshot of the running processes, each with
// its version information and detail rows, shown in an IProcessTree, and the
// ending of a process the user picks.
#pragma once

#include "host/prompts.h"
#include "inspect/process_tree.h"
#include "platform/proc/process_list.h"
#include "platform/proc/process_table.h"
#include "platform/win32/version_info.h"

#include <array>
#include <locale>
#include <string>
#include <utility>
#include <vector>

namespace nivlor {

class CMainProcess {
public:
    // One process row as shown: its five column texts and its detail rows
    // (title, value) in order, "Process ID" first.
    struct ProcessRow {
        ProcessTreeRow m_row = kNoTreeRow;
        DWORD m_dwId = 0;
        // As listed, so that a later process given the same id is not ended.
        ProcessEntry m_identity;
        std::array<std::string, 5> m_astrColumns;
        std::vector<std::pair<std::string, std::string>> m_aDetails;
    };

    // The tree and the prompts must outlive the object.
    CMainProcess(IProcessTree& tree, IPrompts& prompts);

    // Rebuilds the tree from a new snapshot; leaves it as it is when no
    // snapshot can be taken.
    void Refresh();
    // Ends the process of a process row after asking; nothing for a detail
    // row or kNoTreeRow. The row goes once the process is ended.
    void TerminateItem(ProcessTreeRow row);
    // Ends process dwId when it is still the process identity names; the
    // failure's message is shown.
    bool KillProcess(DWORD dwId, const ProcessEntry& identity);
    ProcessTreeRow InsertRow(const std::string& strText, ProcessTreeRow parent, int nImage);

    const std::vector<ProcessRow>& GetRows() const { return m_aRows; }

private:
    // pStat: the process's stat line, null when it could not be read.
    void AddDetailRows(ProcessRow& row, const std::string& strFullPath, const ProcStat* pStat,
                       DWORD dwExpectedVersion, const std::locale& locale);
    void AddDetailRow(ProcessRow& row, const std::string& strTitle, const std::string& strValue);

    IProcessTree& m_tree;
    IPrompts& m_prompts;
    CProcessList m_processList;
    COXVersionInfo m_versionInfo;
    std::vector<ProcessRow> m_aRows;
};

// The full path and row text of a process's file name: a leading "\??\" is
// dropped; the row text is what follows the last "\" or "/".
void SplitProcessFileName(const std::string& strFileName, std::string& strFullPath,
                          std::string& strRowText);

// The "\SystemRoot" at the start of a path replaced by the Windows directory
// when that is known.
std::string WithSystemRoot(const std::string& strPath, const std::string& strWindowsDirectory);

} // namespace nivlor
