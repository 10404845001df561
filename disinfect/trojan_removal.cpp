/*
 * Scans the running programs against the loaded signatures and, when the user agrees, kills a
 * matching program's processes, clears its startup entries and moves its file to quarantine.
 * RemoveTrojan loads the signatures before ScanProcesses, which groups processes by the file they
 * run and hands each matching group to CheckProcess. CheckProcess sets m_bFound, which
 * ScanProcesses reads afterwards to decide on the alert that nothing was found. Files are compared
 * by identity rather than by path, so a name that now belongs to another file is neither moved nor
 * unlinked.
 */
#include "disinfect/trojan_removal.h"

#include "disinfect/alert_dialogs.h"
#include "disinfect/linux_startup_entries.h"
#include "disinfect/removal_texts.h"
#include "disinfect/signature_file.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace nivlor {

namespace {

constexpr const char* kNoTrojanFoundAlert =
    "Nivlor was unable to remove a trojan. Probably you are infected with the newest version of "
    "virus. Please disconnect from the internet and contact Nivlor Developers Team as soon as "
    "possible.";

std::string DisinfectQuestion(const std::string& strPath) {
    return "Nivlor found trojan virus in " + strPath +
           ".\nDo you want Nivlor to automatically terminate process, delete this file from the "
           "registry and your harddisk?\nWe strogly recomend you press 'Disinfect' to remove the "
           "virus.";
}

std::string DeletedFileReport(const std::string& strPath) {
    return "Nivlor did his work. The infected file " + strPath +
           " was already deleted; its process was terminated and its entries deleted from the "
           "startup registry section.";
}

constexpr std::string_view kDeletedMark = " (deleted)";

// The names by which the processes run the file, each once, in the order
// listed. /proc marks a deleted file's name with " (deleted)"; the mark is
// taken off unless a file of that very name is the file.
std::vector<std::string> NamesOfFile(const RunningTrojan& trojan) {
    std::vector<std::string> astrNames;
    for (const ProcessEntry& process : trojan.m_aProcesses) {
        std::string strName = process.m_strExeFile;
        FileIdentity now;
        // The mark is 10 characters, so "/tmp/a (deleted)" is cut from 16 to 6, giving "/tmp/a".
        if (strName.ends_with(kDeletedMark) &&
            !(ReadNameIdentity(strName, now) && now == trojan.m_file))
            strName.resize(strName.size() - kDeletedMark.size());
        if (std::find(astrNames.begin(), astrNames.end(), strName) == astrNames.end())
            astrNames.push_back(std::move(strName));
    }
    return astrNames;
}

} // namespace

int RemoveTrojan(AttackType nType, IMainWindowHost& mainWindow) {
    CSignatureFile signatures(mainWindow.GetPrompts());
    signatures.Load(kTrojanSignatureFile);
    signatures.ScanProcesses(static_cast<std::int32_t>(nType));
    return 0;
}

// Returns false only when the programs cannot be listed; true says the scan ran, whether or not a
// trojan was found or removed.
bool CSignatureFile::ScanProcesses(std::int32_t nKind) {
    std::vector<RunningProgram> aPrograms;
    if (!ListRunningPrograms(aPrograms))
        return false;
    // These two lists keep the verdict for each file, so three processes of one file cost one
    // match and lead to one question.
    std::vector<RunningTrojan> aTrojans;
    std::vector<FileIdentity> aClean;
    for (const RunningProgram& program : aPrograms) {
        const auto found = std::find_if(aTrojans.begin(), aTrojans.end(), [&](const auto& trojan) {
            return trojan.m_file == program.m_file;
        });
        if (found != aTrojans.end()) {
            found->m_aProcesses.push_back(program.m_process);
            continue;
        }
        if (std::find(aClean.begin(), aClean.end(), program.m_file) != aClean.end())
            continue;
        // Through /proc the file is read even when its name is gone or taken by another.
        if (Matches(ProgramFileLink(program.m_process.m_nProcessId), nKind))
            aTrojans.push_back({program.m_file, {program.m_process}});
        else
            aClean.push_back(program.m_file);
    }
    for (const RunningTrojan& trojan : aTrojans)
        CheckProcess(trojan, nKind);
    if (!m_bFound)
        CAlertDialog(m_prompts, kNoTrojanFoundAlert).DoModal();
    return true;
}

void CSignatureFile::CheckProcess(const RunningTrojan& trojan, std::int32_t nKind) {
    if (trojan.m_aProcesses.empty())
        return;
    // Set before the question, so that a user who declines is not then told that no trojan was
    // found.
    m_bFound = true;
    const std::string& strShown = trojan.m_aProcesses.front().m_strExeFile;
    if (CDisinfectDialog(m_prompts, DisinfectQuestion(strShown)).DoModal() != MessageResult::Ok)
        return;
    const bool bAllEnded = EndProcesses(trojan.m_aProcesses).empty();
    // The names must be gathered before the move below, because NamesOfFile compares them with
    // what is on disk to decide whether " (deleted)" belongs to the name.
    const std::vector<std::string> astrNames = NamesOfFile(trojan);
    for (const std::string& strName : astrNames) {
        RemoveStartupEntries(strName, nKind);
        RemoveLinuxStartupEntries(strName);
    }

    std::string strMoved, strNewName, strWhy;
    // The first name that moves ends the attempts; after a failed move the next name is still
    // tried, and a later success outweighs the failure.
    for (const std::string& strName : astrNames) {
        FileIdentity now;
        if (strMoved.empty() && ReadNameIdentity(strName, now) && now == trojan.m_file &&
            MoveToInfected(strName, nKind, strNewName, strWhy))
            strMoved = strName;
    }
    // The bytes are in the quarantine folder now; another name of them would
    // still start the trojan.
    for (const std::string& strName : astrNames) {
        FileIdentity now;
        if (!strMoved.empty() && ReadNameIdentity(strName, now) && now == trojan.m_file)
            unlink(strName.c_str());
    }

    // With nothing moved and no reason in strWhy, no name led to the file any more, so it is
    // reported as already deleted, provided every process ended.
    if (!strMoved.empty())
        m_prompts.MessageBox(RemovalReport(SplitFileName(strMoved).m_strFileName, strNewName),
                             "Nivlor Report", MessageButtons::Ok, MessageIcon::Information, true);
    else if (strWhy.empty() && bAllEnded)
        m_prompts.MessageBox(DeletedFileReport(astrNames.front()), "Nivlor Report",
                             MessageButtons::Ok, MessageIcon::Information, true);
    // A surviving process raises this alert even after a successful move, so it can follow the
    // removal report.
    if ((strMoved.empty() && !strWhy.empty()) || !bAllEnded)
        CAlertDialog(m_prompts, kNotRemovedAlert).DoModal();
}

// SIGKILL cannot be caught or ignored by the process; true means the signal was sent, not that the
// process has already gone.
bool CSignatureFile::TerminateTrojanProcess(const ProcessEntry& process) {
    return SignalListedProcess(process, SIGKILL) == 0;
}

} // namespace nivlor
