#include "disinfect/bo2k_check.h"

#include "disinfect/alert_dialogs.h"
#include "disinfect/pending_deletions.h"
#include "disinfect/signature_file.h"
#include "disinfect/wininit_file.h"
#include "platform/files/atomic_file.h"
#include "platform/files/whole_file.h"
#include "platform/text/control_characters.h"
#include "platform/win32/system_dirs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace nivlor {

namespace {

constexpr const char* kWininitName = "wininit.ini";

std::string DisinfectQuestion(const std::string& strFileName) {
    return "Nivlor detected that file " + strFileName +
           " infected with Back Orifice 2000.\nWe strogly recomend you press 'Disinfect' to "
           "remove the virus.";
}

// The name as the user may see it: control characters as "?".
std::string Shown(std::string strText) {
    std::replace_if(strText.begin(), strText.end(), IsControlCharacter, '?');
    return strText;
}

// The existing file, found ignoring case as on Windows, or a new one.
std::string WininitPath(const std::string& strWindows) {
    const std::string strFound = FindFileInFolder(strWindows, kWininitName);
    return strFound.empty() ? strWindows + "/" + kWininitName : strFound;
}

// The whole file into strFile, empty for a file not there yet; "" on
// success, else why not. A file that is there but is not read whole (it
// cannot be opened, is not a regular file, is longer than the bound or fails
// while read) is never written over with what was read of it.
std::string ReadExisting(const std::string& strPath, std::string& strFile) {
    strFile.clear();
    std::error_code error;
    if (!std::filesystem::exists(strPath, error))
        return error ? "cannot look for " + strPath + ": " + error.message() : "";
    WholeFile existing =
        ReadWholeFile(strPath, kConfigurationFileBound, WholeFileKinds::kRegularOnly);
    if (existing.m_nOtherType != 0)
        return "cannot read " + strPath + ": it is " + FileTypeText(existing.m_nOtherType) +
               ", not a regular file";
    if (!existing.m_bOpened)
        return "cannot read " + strPath;
    if (existing.m_nErrno == EFBIG)
        return "cannot read " + strPath + ": it is longer than " +
               std::to_string(kConfigurationFileBound) + " bytes";
    if (!existing.Succeeded())
        return "cannot read " + strPath + ": " + std::strerror(existing.m_nErrno);
    strFile = std::move(existing.m_strBytes);
    return "";
}

// Adds "nul=" and the name to the [rename] section; "" on success, else why not.
std::string ScheduleDeletion(const std::string& strPath, const std::string& strFileName) {
    std::string strFile;
    std::string strWhy = ReadExisting(strPath, strFile);
    if (!strWhy.empty())
        return strWhy;
    const WininitInsertion insertion = PlanRenameLine(strFile, "nul=" + strFileName);
    const FileWriteResult result = WriteFileAtomically(strPath, WithInsertion(strFile, insertion));
    return result.Succeeded() ? "" : result.m_strError;
}

} // namespace

std::string Bo2kProgramOf(const std::string& strCommandLine) {
    if (!strCommandLine.empty() && strCommandLine.front() == '"') {
        const std::size_t nClose = strCommandLine.find('"', 1);
        return strCommandLine.substr(1,
                                     nClose == std::string::npos ? std::string::npos : nClose - 1);
    }
    return strCommandLine.substr(0, strCommandLine.find(' '));
}

Bo2kCheckResult CheckBo2kFile(const std::string& strCommandLine, IPrompts& prompts) {
    CSignatureFile signatures(prompts);
    signatures.Load(kBo2kSignatureFile);
    const std::string strFileName = Bo2kProgramOf(strCommandLine);
    if (strFileName.empty() || !signatures.Matches(strFileName, kKindBackOrifice2000))
        return Bo2kCheckResult::kNotRemoved;
    if (CDisinfectDialog(prompts, DisinfectQuestion(strFileName)).DoModal() != MessageResult::Ok)
        return Bo2kCheckResult::kNotRemoved;

    // Windows deletes the file at its next start; a Wine prefix's wininit.ini
    // is carried out so too. Nothing else reads the line, and it is written
    // only where a Windows directory is, so a failure goes unsaid.
    const std::string strWindows = GetWindowsDirectory();
    // A line break in the name would add lines of its own to wininit.ini,
    // such as a rename that replaces a system file at the next start.
    if (!strWindows.empty() && !HoldsControlCharacter(strFileName))
        ScheduleDeletion(WininitPath(strWindows), strFileName);

    // The file itself goes, not a link that names it.
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(strFileName, error);
    const std::string strInfected = error ? strFileName : real.string();
    FileIdentity file;
    if (!ReadNameIdentity(strInfected, file)) {
        prompts.MessageBox("Nivlor could not move the infected file " + Shown(strInfected) +
                               " to infected folder: " + std::strerror(errno) +
                               ".\nPlease delete the file yourself.",
                           "Error", MessageButtons::Ok, MessageIcon::Stop);
        return Bo2kCheckResult::kDeletionNotScheduled;
    }
    switch (DeleteInfectedFile(strInfected, file, prompts)) {
    case DeletionOutcome::kMoved:
        return Bo2kCheckResult::kMovedToInfected;
    case DeletionOutcome::kProcessRunning:
    case DeletionOutcome::kPending:
        return Bo2kCheckResult::kDeletionScheduled;
    case DeletionOutcome::kNotMoved:
        break;
    }
    return Bo2kCheckResult::kDeletionNotScheduled;
}

} // namespace nivlor
