#include "disinfect/trojan_removal.h"

#include "disinfect/alert_dialogs.h"
#include "disinfect/linux_startup_entries.h"
#include "disinfect/signature_file.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace nivlor {

namespace {

constexpr const char* kNoTrojanFoundAlert =
    "Nivlor was unable to remove a trojan. Probably you are infected with the newest version of "
    "virus. Please disconnect from the internet and contact Nivlor Developers Team as soon as "
    "possible.";
constexpr const char* kNotRemovedAlert =
    "Nivlor was unable to remove trojan. Probably you are infected with the newest version of "
    "virus. Please disconnect from the internet and contact Nivlor Developers Team as soon as "
    "possible.";

std::string DisinfectQuestion(const std::string& strPath) {
    return "Nivlor found trojan virus in " + strPath +
           ".\nDo you want Nivlor to automatically terminate process, delete this file from the "
           "registry and your harddisk?\nWe strogly recomend you press 'Disinfect' to remove the "
           "virus.";
}

std::string RemovalReport(const std::string& strFileName, const std::string& strNewName) {
    return "Nivlor did his work. The infected file " + strFileName +
           " was moved to infected folder\n(as " + strNewName +
           ") and delete from startup registry section.";
}

} // namespace

int RemoveTrojan(AttackType nType, IMainWindowHost& mainWindow) {
    CSignatureFile signatures(mainWindow.GetPrompts());
    signatures.Load(kTrojanSignatureFile);
    signatures.ScanProcesses(static_cast<std::int32_t>(nType));
    return 0;
}

bool CSignatureFile::ScanProcesses(std::int32_t nKind) {
    std::vector<ProcessEntry> aProcesses;
    if (!ListProcesses(aProcesses))
        return false;
    const pid_t nOwnId = getpid();
    for (const ProcessEntry& process : aProcesses) {
        if (process.m_nProcessId != nOwnId)
            CheckProcess(process, nKind);
    }
    if (!m_bFound)
        CAlertDialog(m_prompts, kNoTrojanFoundAlert).DoModal();
    return true;
}

void CSignatureFile::CheckProcess(const ProcessEntry& process, std::int32_t nKind) {
    const std::string& strPath = process.m_strExeFile;
    if (strPath.empty() || !Matches(strPath, nKind))
        return;
    m_bFound = true;
    if (CDisinfectDialog(m_prompts, DisinfectQuestion(strPath)).DoModal() != MessageResult::Ok)
        return;
    TerminateTrojanProcess(process);
    RemoveStartupEntries(strPath, nKind);
    RemoveLinuxStartupEntries(strPath);
    std::string strNewName;
    if (MoveToInfected(strPath, nKind, strNewName))
        m_prompts.MessageBox(RemovalReport(SplitFileName(strPath).m_strFileName, strNewName),
                             "Nivlor Report", MessageButtons::Ok, MessageIcon::Information, true);
    else
        CAlertDialog(m_prompts, kNotRemovedAlert).DoModal();
}

bool CSignatureFile::TerminateTrojanProcess(const ProcessEntry& process) {
    return SignalListedProcess(process, SIGKILL) == 0;
}

} // namespace nivlor
