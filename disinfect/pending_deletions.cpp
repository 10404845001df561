/*
 * Moves an infected file into quarantine now, or remembers it for the next start when the move
 * fails. Both paths meet in EndAndMove, which ends the processes of the file first and then moves
 * it. A failed move is stored as a profile value whose name is the path and whose data is the
 * file's device and inode. CarryOutPendingDeletions reads these values back and acts only where
 * the path still leads to the same identity, so a path reused by another file is left alone.
 */
#include "disinfect/pending_deletions.h"

#include "disinfect/program_processes.h"
#include "disinfect/removal_texts.h"
#include "disinfect/signature_file.h"
#include "platform/text/shown_text.h"
#include "platform/win32/registry_key.h"
#include "settings/profile.h"
#include "settings/settings.h"

#include <charconv>

namespace nivlor {

namespace {

// A path is shown whole, however long it may be.
constexpr std::size_t kShownPathBytes = 4096;

// The same section that RecordPendingDeletion writes to, as a registry path under
// HKEY_CURRENT_USER, because the list is read by walking the key's values.
std::string PendingKey() {
    return std::string(kProfileRoot) + "\\" + kSectionPendingDeletions;
}

// The whole text must be the number: "12" passes, while "", " 12" and "12x" fail, the last because
// parsing stops before the end.
template <typename Number> bool ParseNumber(std::string_view svText, Number& nValue) {
    const char* pEnd = svText.data() + svText.size();
    const auto result = std::from_chars(svText.data(), pEnd, nValue);
    return !svText.empty() && result.ec == std::errc() && result.ptr == pEnd;
}

std::string NotMovedText(const std::string& strPath, const std::string& strWhy) {
    return "Nivlor could not move the infected file " + ShownText(strPath, kShownPathBytes) +
           " to infected folder: " + ShownText(strWhy) + ".";
}

// Ends the processes that run the file, then moves it; strWhy says why not.
bool EndAndMove(const std::string& strPath, const FileIdentity& file, bool& bAllEnded,
                std::string& strNewName, std::string& strWhy) {
    // Running programs are matched by identity, not by path, so a process started through another
    // name of the file is ended too.
    std::vector<RunningProgram> aPrograms;
    bAllEnded = true;
    if (ListRunningPrograms(aPrograms))
        bAllEnded = EndProcesses(ProcessesOfFile(aPrograms, file)).empty();
    // The move is tried even when a process could not be ended. CompanionFiles lists nothing for
    // this kind, so only the file itself leaves its folder.
    return CSignatureFile::MoveToInfected(strPath, kKindBackOrifice2000, strNewName, strWhy);
}

void ShowReport(IPrompts& prompts, const std::string& strPath, const std::string& strNewName) {
    const std::string strFileName = CSignatureFile::SplitFileName(strPath).m_strFileName;
    prompts.MessageBox(RemovalReport(ShownText(strFileName, kShownPathBytes), strNewName),
                       "Nivlor Report", MessageButtons::Ok, MessageIcon::Information, true);
}

} // namespace

std::string FormatFileIdentity(const FileIdentity& file) {
    return std::to_string(file.m_nDevice) + " " + std::to_string(file.m_nInode);
}

// The text is cut at the first blank: "2049 12 3" gives "2049" and "12 3", and the second part
// fails on its inner blank. The caller's file is written only when both numbers are good.
bool ParseFileIdentity(std::string_view svText, FileIdentity& file) {
    const std::size_t nBlank = svText.find(' ');
    if (nBlank == std::string_view::npos)
        return false;
    FileIdentity parsed;
    if (!ParseNumber(svText.substr(0, nBlank), parsed.m_nDevice) ||
        !ParseNumber(svText.substr(nBlank + 1), parsed.m_nInode))
        return false;
    file = parsed;
    return true;
}

// The path serves as the value's name, so there is one entry per path. An empty path is refused
// here, just as ReadPendingDeletions skips a value without a name.
bool RecordPendingDeletion(const PendingDeletion& deletion) {
    return !deletion.m_strPath.empty() &&
           WriteProfileString(kSectionPendingDeletions, deletion.m_strPath.c_str(),
                              FormatFileIdentity(deletion.m_file).c_str());
}

bool ForgetPendingDeletion(const std::string& strPath) {
    return WriteProfileString(kSectionPendingDeletions, strPath.c_str(), nullptr);
}

std::vector<PendingDeletion> ReadPendingDeletions() {
    std::vector<PendingDeletion> aDeletions;
    CRegKeyHandle key;
    std::vector<RegValue> aValues;
    if (key.Open(HKEY_CURRENT_USER, PendingKey(), KEY_READ) != ERROR_SUCCESS ||
        ReadValues(key.Get(), aValues) != ERROR_SUCCESS)
        return aDeletions;
    for (const RegValue& value : aValues) {
        // The limit counts entries that parsed; skipped values take no place in it.
        if (aDeletions.size() >= kMaxPendingDeletions)
            break;
        if (value.m_dwType != REG_SZ || value.m_strName.empty())
            continue;
        const std::string_view svData(reinterpret_cast<const char*>(value.m_abData.data()),
                                      value.m_abData.size());
        PendingDeletion deletion{value.m_strName, {}};
        // The stored text may carry its terminating zero, which would fail as part of the second
        // number, so the data is cut at the first one. Without a zero the whole data is used.
        if (ParseFileIdentity(svData.substr(0, svData.find('\0')), deletion.m_file))
            aDeletions.push_back(std::move(deletion));
    }
    return aDeletions;
}

DeletionOutcome DeleteInfectedFile(const std::string& strPath, const FileIdentity& file,
                                   IPrompts& prompts) {
    bool bAllEnded = true;
    std::string strNewName, strWhy;
    if (EndAndMove(strPath, file, bAllEnded, strNewName, strWhy)) {
        ShowReport(prompts, strPath, strNewName);
        return bAllEnded ? DeletionOutcome::kMoved : DeletionOutcome::kProcessRunning;
    }
    // The entry is written only after the move has failed, and its result decides whether the
    // message promises another try or asks the user to act.
    if (RecordPendingDeletion({strPath, file})) {
        prompts.MessageBox(NotMovedText(strPath, strWhy) +
                               "\nNivlor will move it at its next start.",
                           "Error", MessageButtons::Ok, MessageIcon::Stop);
        return DeletionOutcome::kPending;
    }
    prompts.MessageBox(NotMovedText(strPath, strWhy) + "\nPlease delete the file yourself.",
                       "Error", MessageButtons::Ok, MessageIcon::Stop);
    return DeletionOutcome::kNotMoved;
}

void CarryOutPendingDeletions(IPrompts& prompts) {
    // The loop runs over a list read beforehand, so forgetting entries in the store does not
    // disturb the walk.
    for (const PendingDeletion& deletion : ReadPendingDeletions()) {
        FileIdentity now;
        // With "2049 1234567" stored, a file now at that path with inode 1234999 is a different
        // one: the entry goes and the file stays.
        if (!ReadNameIdentity(deletion.m_strPath, now) || !(now == deletion.m_file)) {
            ForgetPendingDeletion(deletion.m_strPath);
            continue;
        }
        bool bAllEnded = true;
        std::string strNewName, strWhy;
        if (EndAndMove(deletion.m_strPath, deletion.m_file, bAllEnded, strNewName, strWhy)) {
            // Forgotten only after the move. Should the program stop in between, the next start
            // finds the name empty and drops the entry then.
            ForgetPendingDeletion(deletion.m_strPath);
            ShowReport(prompts, deletion.m_strPath, strNewName);
        } else {
            prompts.MessageBox(NotMovedText(deletion.m_strPath, strWhy) +
                                   "\nNivlor will try again at its next start; you may delete "
                                   "the file yourself.",
                               "Error", MessageButtons::Ok, MessageIcon::Stop);
        }
    }
}

} // namespace nivlor
