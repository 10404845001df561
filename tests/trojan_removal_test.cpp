// Trojan removal on real processes: a sample trojan started by the test, the
// real /proc, start-up values in a registry of the test's own, real files.
#include "disinfect/signature_file.h"
#include "disinfect/trojan_removal.h"
#include "platform/win32/registry_key.h"
#include "settings/profile.h"
#include "support/child_process.h"
#include "support/sample_trojan.h"
#include "support/temp_registry.h"
#include "support/test_host.h"
#include "support/text_file.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using test::ShownKind;

// The key paths carry no root: the helpers below use HKEY_LOCAL_MACHINE unless told otherwise, and
// kRun is also used under HKEY_CURRENT_USER.
constexpr const char* kRunServices = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
constexpr const char* kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kNetBusKey = "Software\\Net Solutions\\NetBus Server";
// Shown when the scan finds no matching process. It differs from kNotRemoved only in "a trojan"
// against "trojan", so the exact text tells the two outcomes apart.
constexpr const char* kNoTrojanFound =
    "Nivlor was unable to remove a trojan. Probably you are infected with the newest version of "
    "virus. Please disconnect from the internet and contact Nivlor Developers Team as soon as "
    "possible.";
// Shown when a trojan was found and its process ended, but its file could not be moved.
constexpr const char* kNotRemoved =
    "Nivlor was unable to remove trojan. Probably you are infected with the newest version of "
    "virus. Please disconnect from the internet and contact Nivlor Developers Team as soon as "
    "possible.";

using Values = std::vector<std::pair<std::string, std::string>>;

// Leaves the key with exactly these values. The old key is deleted first, so nothing of an earlier
// case stays; that result is ignored because the key may not exist yet. A failed ASSERT here
// leaves only this helper, and the test goes on.
void SetValues(const char* pszKey, const Values& values, HKEY hRoot = HKEY_LOCAL_MACHINE) {
    RegDeleteKey(hRoot, pszKey);
    CRegKeyHandle key;
    ASSERT_EQ(key.Create(hRoot, pszKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    // The size of REG_SZ data counts the terminating null, hence the extra byte.
    for (const auto& [strName, strData] : values)
        ASSERT_EQ(RegSetValueEx(key.Get(), strName.c_str(), REG_SZ,
                                reinterpret_cast<const BYTE*>(strData.c_str()),
                                static_cast<DWORD>(strData.size() + 1)),
                  ERROR_SUCCESS);
}

// Names come in the order ReadValues gives them, and the tests compare them in that order. A key
// that cannot be read gives one name in angle brackets, so a missing key is never mistaken for one
// without values.
std::vector<std::string> ValueNames(const char* pszKey, HKEY hRoot = HKEY_LOCAL_MACHINE) {
    CRegKeyHandle key;
    std::vector<RegValue> aValues;
    if (key.Open(hRoot, pszKey, KEY_READ) != ERROR_SUCCESS ||
        ReadValues(key.Get(), aValues) != ERROR_SUCCESS)
        return {"<cannot read " + std::string(pszKey) + ">"};
    std::vector<std::string> astrNames;
    for (const RegValue& value : aValues)
        astrNames.push_back(value.m_strName);
    return astrNames;
}

bool KeyExists(const char* pszKey) {
    CRegKeyHandle key;
    return key.Open(HKEY_LOCAL_MACHINE, pszKey, KEY_READ) == ERROR_SUCCESS;
}

// Compared with the dialog's text character for character, so the wording here must change
// together with the program's. A caller may append " (deleted)" to the path, as /proc does for a
// file that is gone.
std::string DisinfectQuestion(const fs::path& path) {
    return "Nivlor found trojan virus in " + path.string() +
           ".\nDo you want Nivlor to automatically terminate process, delete this file from the "
           "registry and your harddisk?\nWe strogly recomend you press 'Disinfect' to remove the "
           "virus.";
}

// A work folder (the current directory) and a trojan folder in a registry's
// folder of the test's own. Disconnect answers find no link of this machine:
// the pid folder is one of the test's.
class TrojanRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Made canonical because /proc names a program by its resolved path; with a symbolic link
        // in the temporary path the comparisons with it would fail.
        m_root = fs::canonical(m_registry.Folder());
        m_work = m_root / "work";
        fs::create_directories(m_work);
        fs::create_directories(m_root / "run");
        m_oldFolder = fs::current_path();
        // The scan takes NIVLOR.SIG by a relative name, and the tests look for Infected in the
        // work folder, so this must come before any scan. The old folder is saved first for
        // TearDown.
        fs::current_path(m_work);
        ASSERT_TRUE(WriteProfileString("Advanced", "PppPidFolder", (m_root / "run").c_str()));
    }
    // Runs before the members are destroyed, so the process has left the work folder while
    // m_registry still exists.
    void TearDown() override { fs::current_path(m_oldFolder); }

    // A trojan folder with the sample as PATCH.EXE, the companions of NetBus
    // 2.0 Pro (one in other case), one of NetBus 1.x and a file of no trojan.
    std::unique_ptr<test::CSampleTrojan> MakeTrojan(const std::string& strFolder) {
        // Some tests pass the name of their case as the folder, so paths with blanks, and one with
        // a dot in a folder name, go through the scan too. The sample is only written here: the
        // caller checks IsMade and calls Start.
        const fs::path folder = m_root / strFolder;
        fs::create_directories(folder);
        for (const char* pszName : {"NBHelp.dll", "log.txt", "keyhook.dll", "readme.txt"})
            std::ofstream(folder / pszName) << pszName;
        return std::make_unique<test::CSampleTrojan>(folder / "PATCH.EXE");
    }

    void WriteSignatures(const std::vector<SignatureRecord>& aRecords) {
        ASSERT_TRUE(test::WriteSignatureFile(m_work / "NIVLOR.SIG", aRecords));
    }

    // Start-up values of the trojan in both keys, among values of others,
    // and the NetBus server's key.
    void WriteStartupValues(const fs::path& trojan) {
        // parent_path has no separator at its end, so one is added before the file names below.
        const std::string strFolder = trojan.parent_path().string() + "/";
        // The trojan's value has an argument after the path, so the match cannot rest on the whole
        // data being equal.
        SetValues(kRunServices,
                  {{"Patch", trojan.string() + " /service"}, {"Spooler", "/usr/sbin/spoold"}});
        // Of these six only PatchA and PatchB start PATCH.EXE, the second in quotes and in lower
        // case. XPatch and PatchExe2 are near misses that must stay. Long holds over 300
        // characters and stands before the trojan's values, so a reader that gave up on long data
        // would leave them in place.
        SetValues(kRun, {{"Nivlor", "/opt/nivlor/nivlor"},
                         {"Long", "/opt/" + std::string(300, 'a') + "/tool"},
                         {"PatchA", trojan.string()},
                         {"PatchB", "\"" + strFolder + "patch.exe\" -q"},
                         {"XPatch", strFolder + "XPATCH.EXE"},
                         {"PatchExe2", strFolder + "PATCH.EXE2"}});
        SetValues(kNetBusKey, {{"Version", "2.0"}});
    }

    // Loads NIVLOR.SIG and scans for kind nKind, the Disinfect dialog
    // answered so; gives what was shown.
    std::vector<test::ShownMessage> Scan(DisinfectDialogAnswer answer,
                                         std::int32_t nKind = kKindNetBus2Pro) {
        // Declared before signatures, which is built on it, and so destroyed after it.
        test::CScriptedPrompts prompts;
        // Queued before the scan because the dialog is answered while the scan runs. When no
        // process matches, the answer is simply not used.
        prompts.QueueDisinfectAnswer(answer);
        CSignatureFile signatures(prompts);
        signatures.Load("NIVLOR.SIG");
        // The result is true in every scan of these tests, also after Cancel or with no trojan
        // found, so the outcome has to be read from the messages shown.
        EXPECT_TRUE(signatures.ScanProcesses(nKind));
        return prompts.Shown();
    }

    test::TempRegistry m_registry;
    fs::path m_root, m_work;

private:
    fs::path m_oldFolder;
};

TEST_F(TrojanRemovalTest, DisinfectEndsTheTrojanDeletesWhatStartsItAndQuarantinesIt) {
    struct Case {
        const char* m_pszName;
        bool m_bEarlierQuarantined;
        const char* m_pszNewName;
    };
    // The second case checks that the number counts on past a name already taken: with PATCH.000
    // there, the new file becomes PATCH.001.
    const Case aCases[] = {{"first of its name", false, "PATCH.000"},
                           {"PATCH.000 already there", true, "PATCH.001"}};
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        // Each pass has a trojan folder of its own, named after the case, and WriteStartupValues
        // builds the keys anew, so the second pass does not depend on what the first one removed.
        const auto pTrojan = MakeTrojan(testCase.m_pszName);
        ASSERT_TRUE(pTrojan->IsMade());
        const fs::path folder = pTrojan->Path().parent_path();
        // The signature comes from the sample's own file, so it can be written only once the
        // sample is made.
        WriteSignatures({pTrojan->Signature(kKindNetBus2Pro)});
        WriteStartupValues(pTrojan->Path());
        // The first pass leaves its PATCH.000 here; cleared, the expected number depends only on
        // what the case itself puts there.
        fs::remove_all(m_work / "Infected");
        if (testCase.m_bEarlierQuarantined) {
            fs::create_directories(m_work / "Infected");
            std::ofstream(m_work / "Infected" / "PATCH.000") << "earlier";
        }
        ASSERT_TRUE(pTrojan->Start());

        const std::vector<test::ShownMessage> shown = Scan(DisinfectDialogAnswer::Disinfect);

        // Asks for the signal as well, so a sample that merely exited by itself would not pass.
        EXPECT_TRUE(pTrojan->EndsBy(SIGKILL));
        EXPECT_EQ(ValueNames(kRunServices), std::vector<std::string>{"Spooler"});
        // The four values of others stay in their old order, though values were deleted from
        // between them.
        EXPECT_EQ(ValueNames(kRun),
                  (std::vector<std::string>{"Nivlor", "Long", "XPatch", "PatchExe2"}));
        EXPECT_FALSE(KeyExists(kNetBusKey));
        EXPECT_FALSE(fs::exists(pTrojan->Path()));
        // The file is moved unchanged: its bytes under the new name are those of the sample.
        EXPECT_EQ(test::ReadWholeFile(m_work / "Infected" / testCase.m_pszNewName),
                  pTrojan->Bytes());
        if (testCase.m_bEarlierQuarantined) {
            EXPECT_EQ(test::ReadWholeFile(m_work / "Infected" / "PATCH.000"), "earlier");
        }
        // Companions go by the kind scanned for: these two belong to NetBus 2.0 Pro, while
        // keyhook.dll belongs to NetBus 1.x and stays, like the unrelated readme.txt.
        for (const char* pszGone : {"NBHelp.dll", "log.txt"})
            EXPECT_FALSE(fs::exists(folder / pszGone)) << pszGone;
        for (const char* pszKept : {"keyhook.dll", "readme.txt"})
            EXPECT_TRUE(fs::exists(folder / pszKept)) << pszKept;

        // An ASSERT, since the lines below index both messages: first the question, then the
        // report.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].m_nKind, ShownKind::DisinfectDialog);
        EXPECT_EQ(shown[0].m_strText, DisinfectQuestion(pTrojan->Path()));
        EXPECT_EQ(shown[1].m_nKind, ShownKind::MessageBox);
        // The report names the file without its folder, and then the numbered name it now has.
        EXPECT_EQ(shown[1].m_strText,
                  std::string("Nivlor did his work. The infected file PATCH.EXE was moved to "
                              "infected folder\n(as ") +
                      testCase.m_pszNewName + ") and delete from startup registry section.");
        EXPECT_EQ(shown[1].m_strCaption, "Nivlor Report");
        EXPECT_EQ(shown[1].m_nIcon, MessageIcon::Information);
        EXPECT_EQ(shown[1].m_nButtons, MessageButtons::Ok);
        EXPECT_TRUE(shown[1].m_bSystemModal);
    }
}

TEST_F(TrojanRemovalTest, CancelChangesNothingAndShowsNoAlert) {
    const auto pTrojan = MakeTrojan("trojan");
    ASSERT_TRUE(pTrojan->IsMade());
    WriteSignatures({pTrojan->Signature(kKindNetBus2Pro)});
    WriteStartupValues(pTrojan->Path());
    ASSERT_TRUE(pTrojan->Start());

    const std::vector<test::ShownMessage> shown = Scan(DisinfectDialogAnswer::Cancel);
    // The question alone: refusing is not a failed removal, so neither alert follows it.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_nKind, ShownKind::DisinfectDialog);
    EXPECT_TRUE(pTrojan->IsRunning());
    EXPECT_EQ(test::ReadWholeFile(pTrojan->Path()), pTrojan->Bytes());
    EXPECT_EQ(ValueNames(kRunServices), (std::vector<std::string>{"Patch", "Spooler"}));
    // All six values that WriteStartupValues put into Run, the trojan's two among them.
    EXPECT_EQ(ValueNames(kRun).size(), 6u);
    EXPECT_TRUE(KeyExists(kNetBusKey));
    EXPECT_TRUE(fs::exists(pTrojan->Path().parent_path() / "NBHelp.dll"));
    // The quarantine folder is not even created before the user agrees.
    EXPECT_FALSE(fs::exists(m_work / "Infected"));
}

TEST_F(TrojanRemovalTest, NoMatchingProcessGivesTheAlert) {
    struct Case {
        const char* m_pszName;
        bool m_bStart;
        std::int32_t m_nKindAsked;
    };
    // In the second case the running program does match the signature in the file, but that record
    // is of kind NetBus 2.0 Pro and the scan asks for NetBus 1.x.
    const Case aCases[] = {{"signature of a program not running", false, kKindNetBus2Pro},
                           {"running, but the signature is of another kind", true, kKindNetBus1}};
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        const auto pTrojan = MakeTrojan(testCase.m_pszName);
        ASSERT_TRUE(pTrojan->IsMade());
        WriteSignatures({pTrojan->Signature(kKindNetBus2Pro)});
        if (testCase.m_bStart) {
            ASSERT_TRUE(pTrojan->Start());
        }
        const std::vector<test::ShownMessage> shown =
            Scan(DisinfectDialogAnswer::Disinfect, testCase.m_nKindAsked);
        // The alert comes without a question before it, so the queued answer stays unused.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].m_nKind, ShownKind::AlertDialog);
        EXPECT_EQ(shown[0].m_strText, kNoTrojanFound);
        // The sample is in the state the case put it in: a program of another kind is not ended.
        EXPECT_EQ(pTrojan->IsRunning(), testCase.m_bStart);
    }
}

TEST_F(TrojanRemovalTest, WithEveryQuarantineNameTakenTheMoveFailsWithTheAlert) {
    const auto pTrojan = MakeTrojan("trojan");
    ASSERT_TRUE(pTrojan->IsMade());
    WriteSignatures({pTrojan->Signature(kKindNetBus2Pro)});
    fs::create_directories(m_work / "Infected");
    // Takes the thousand names from PATCH.000 to PATCH.999, which is all that three digits can
    // number.
    for (int nNumber = 0; nNumber <= 999; ++nNumber) {
        char szName[16];
        std::snprintf(szName, sizeof szName, "PATCH.%03d", nNumber);
        std::ofstream(m_work / "Infected" / szName) << "earlier";
    }
    ASSERT_TRUE(pTrojan->Start());

    const std::vector<test::ShownMessage> shown = Scan(DisinfectDialogAnswer::Disinfect);
    // The question was asked and answered, then the alert stands where the report would be.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].m_nKind, ShownKind::AlertDialog);
    EXPECT_EQ(shown[1].m_strText, kNotRemoved);
    // Ended, but the file and its companions stay where they were.
    EXPECT_TRUE(pTrojan->EndsBy(SIGKILL));
    EXPECT_EQ(test::ReadWholeFile(pTrojan->Path()), pTrojan->Bytes());
    EXPECT_TRUE(fs::exists(pTrojan->Path().parent_path() / "NBHelp.dll"));
    // The last number is not overwritten when none is free.
    EXPECT_EQ(test::ReadWholeFile(m_work / "Infected" / "PATCH.999"), "earlier");
}

TEST_F(TrojanRemovalTest, OnlyTheProcessFoundIsEnded) {
    const auto pTrojan = MakeTrojan("trojan");
    ASSERT_TRUE(pTrojan->IsMade());
    ASSERT_TRUE(pTrojan->Start());
    ProcessEntry found;
    ASSERT_TRUE(ReadProcessEntry(pTrojan->ProcessId(), found));
    // Makes sure the entry is right before it is altered below, so each refusal has one cause: the
    // field that was changed.
    ASSERT_EQ(found.m_strExeFile, pTrojan->Path().string());

    // The same id, but not the same process: another start time, another program.
    ProcessEntry later = found;
    // A process id can be used again once its process has ended; the start time tells the new
    // process from the old one.
    later.m_nStartTime += 1;
    ProcessEntry other = found;
    other.m_strExeFile = "/usr/bin/other";
    EXPECT_FALSE(CSignatureFile::TerminateTrojanProcess(later));
    EXPECT_FALSE(CSignatureFile::TerminateTrojanProcess(other));
    EXPECT_TRUE(pTrojan->IsRunning());

    // The unaltered entry succeeds, which shows that the two refusals came from the changed fields
    // and not from a process that could not be ended.
    EXPECT_TRUE(CSignatureFile::TerminateTrojanProcess(found));
    EXPECT_TRUE(pTrojan->EndsBy(SIGKILL));
    // After the end the same entry fits no running process, so a second call gives false and does
    // no harm to others.
    EXPECT_FALSE(CSignatureFile::TerminateTrojanProcess(found));
}

TEST_F(TrojanRemovalTest, StartupValuesDeletedAreThoseThatStartTheFile) {
    struct Case {
        const char* m_pszData;
        bool m_bDeleted;
    };
    // Only the file name counts, in either case and in any folder. It must stand at the start or
    // right after a slash or backslash, and be followed by the end, a blank, a tab or a quote. So
    // "/opt/x/PATCH.EXE\t-d" goes, while in "/usr/bin/run-PATCH.EXE" the name follows a hyphen and
    // the value stays.
    const Case aCases[] = {
        {"/opt/x/PATCH.EXE", true},
        {"/elsewhere/patch.exe", true},
        {"C:\\WINDOWS\\PATCH.EXE /silent", true},
        {"c:\\windows\\patch.exe", true},
        {"\"/opt/my files/PATCH.EXE\" -q", true},
        {"PATCH.EXE", true},
        {"/opt/x/PATCH.EXE\t-d", true},
        {"/opt/x/XPATCH.EXE", false}, // the name after another letter
        {"/opt/x/PATCH.EXE2", false}, // nor with more after it
        {"/opt/x/PATCH.EXE.bak", false},
        {"/usr/bin/run-PATCH.EXE", false},
        {"\"PATCH.EXE\"", false}, // only at the start or after a separator
        {"", false},
        {"/opt/x/PATCH.EX", false},
    };
    Values values;
    std::vector<std::string> astrKept;
    for (std::size_t i = 0; i < std::size(aCases); ++i) {
        // Names count up from value0 in the order of the cases, so the kept ones are collected in
        // the order in which the registry lists them.
        const std::string strName = "value" + std::to_string(i);
        values.emplace_back(strName, aCases[i].m_pszData);
        if (!aCases[i].m_bDeleted)
            astrKept.push_back(strName);
    }
    // No RunServices key: Run is still cleaned.
    RegDeleteKey(HKEY_LOCAL_MACHINE, kRunServices);
    SetValues(kRun, values);

    // True although RunServices is missing: a key that is not there has nothing to clean and does
    // not count as a failure.
    EXPECT_TRUE(CSignatureFile::RemoveStartupEntries("/opt/x/PATCH.EXE", kKindBackOrifice));
    EXPECT_EQ(ValueNames(kRun), astrKept);

    // A program without extension: "x" is no part of "xterm".
    SetValues(kRun, {{"term", "/usr/bin/xterm"}, {"trojan", "/opt/x/x -d"}, {"ax", "/opt/ax"}});
    // In "/opt/x/x -d" the last x follows a slash and precedes a blank, so the value goes. In
    // "/usr/bin/xterm" a letter comes after the x, and in "/opt/ax" one comes before it, so both
    // stay.
    EXPECT_TRUE(CSignatureFile::RemoveStartupEntries("/tmp/x", kKindNetBus1));
    EXPECT_EQ(ValueNames(kRun), (std::vector<std::string>{"term", "ax"}));

    // NetBus 2.0 Pro without its server key: the values go, the result says the key did not.
    SetValues(kRunServices, {{"patch", "/opt/x/PATCH.EXE"}});
    RegDeleteKey(HKEY_LOCAL_MACHINE, kNetBusKey);
    // False only reports the missing server key; the line below shows that the values were deleted
    // all the same.
    EXPECT_FALSE(CSignatureFile::RemoveStartupEntries("/opt/x/PATCH.EXE", kKindNetBus2Pro));
    EXPECT_TRUE(ValueNames(kRunServices).empty());
}

TEST_F(TrojanRemovalTest, TheUsersRunKeyIsCleanedAfterTheMachinesKeys) {
    // The same value name is written under three keys, two of the machine and one of the user, so
    // each key must be cleaned separately.
    SetValues(kRunServices, {{"Patch", "/opt/x/PATCH.EXE"}});
    SetValues(kRun, {{"Patch", "/opt/x/PATCH.EXE"}});
    SetValues(kRun, {{"Patch", "/opt/x/PATCH.EXE -u"}, {"Mail", "/usr/bin/mail"}},
              HKEY_CURRENT_USER);

    EXPECT_TRUE(CSignatureFile::RemoveStartupEntries("/opt/x/PATCH.EXE", kKindBackOrifice));

    EXPECT_TRUE(ValueNames(kRunServices).empty());
    EXPECT_TRUE(ValueNames(kRun).empty());
    // The value of another program in the user's key stays, so the key is cleaned value by value
    // and not deleted.
    EXPECT_EQ(ValueNames(kRun, HKEY_CURRENT_USER), std::vector<std::string>{"Mail"});
}

// Runs path as a child; true once /proc names it as the child's program file.
bool StartFrom(test::CChildProcess& process, const fs::path& path) {
    // The path is also passed as the first argument, by which a program conventionally learns its
    // own name.
    if (!process.Start(path.string(), {path.string()}))
        return false;
    // Until the child has executed the new program, this link still names the test program, and a
    // scan at that moment would miss the child. The path must be canonical for the comparison to
    // succeed.
    const std::string strExeLink = "/proc/" + std::to_string(process.ProcessId()) + "/exe";
    const auto deadline = std::chrono::steady_clock::now() + test::kChildWaitLimit;
    // A child that ends early stops the wait at once instead of using up the whole time limit.
    while (process.IsRunning() && std::chrono::steady_clock::now() < deadline) {
        // A link that cannot be read gives an empty path and no exception; that equals no program,
        // so the loop tries again.
        std::error_code error;
        if (fs::read_symlink(strExeLink, error) == path)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The trojan, a copy of it, and two hard links to it, one of them deleted
// while its process runs: one question and one quarantined file each for the
// trojan and the copy, every process ended, no name of either left.
TEST_F(TrojanRemovalTest, EveryRunningCopyIsEndedAndEachFileQuarantinedOnce) {
    const auto pTrojan = MakeTrojan("trojan");
    ASSERT_TRUE(pTrojan->IsMade());
    WriteSignatures({pTrojan->Signature(kKindNetBus2Pro)});
    fs::create_directories(m_root / "copy");
    fs::create_directories(m_root / "links");
    const fs::path copy = m_root / "copy" / "COPY.EXE";
    const fs::path link = m_root / "links" / "LINK.EXE";
    const fs::path deleted = m_root / "links" / "DELETED.EXE";
    // A copy has the same bytes but is a file of its own, so it matches the signature and yet
    // needs its own question and its own place in quarantine. The hard links below are only
    // further names of the trojan's file.
    fs::copy_file(pTrojan->Path(), copy);
    fs::permissions(copy, fs::perms(0755));
    fs::create_hard_link(pTrojan->Path(), link);
    fs::create_hard_link(pTrojan->Path(), deleted);
    ASSERT_TRUE(pTrojan->Start());
    test::CChildProcess copyProcess, linkProcess, deletedProcess;
    ASSERT_TRUE(StartFrom(copyProcess, copy));
    ASSERT_TRUE(StartFrom(linkProcess, link));
    ASSERT_TRUE(StartFrom(deletedProcess, deleted));
    // Removed only once its process runs, so that the process is left with a program name that no
    // longer exists.
    fs::remove(deleted);

    test::CScriptedPrompts prompts;
    // Two answers for four processes: one for the trojan's file, shared by three of them, and one
    // for the copy.
    prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);
    prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);
    CSignatureFile signatures(prompts);
    signatures.Load("NIVLOR.SIG");
    EXPECT_TRUE(signatures.ScanProcesses(kKindNetBus2Pro));

    // One answer covers every process of a file, also those started by another name and the one
    // whose name was deleted.
    EXPECT_TRUE(pTrojan->EndsBy(SIGKILL));
    EXPECT_TRUE(copyProcess.EndedBySignal(SIGKILL));
    EXPECT_TRUE(linkProcess.EndedBySignal(SIGKILL));
    EXPECT_TRUE(deletedProcess.EndedBySignal(SIGKILL));
    // DELETED.EXE is not in the list, since the test removed that name itself.
    for (const fs::path& path : {pTrojan->Path(), copy, link})
        EXPECT_FALSE(fs::exists(path)) << path;
    std::vector<std::string> astrQuarantined;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_work / "Infected")) {
        astrQuarantined.push_back(entry.path().filename().string());
        EXPECT_EQ(test::ReadWholeFile(entry.path()), pTrojan->Bytes());
    }
    // The trojan goes under the first of its names in process id order.
    std::sort(astrQuarantined.begin(), astrQuarantined.end());
    ASSERT_EQ(astrQuarantined.size(), 2u);
    EXPECT_EQ(astrQuarantined[0], "COPY.000");
    // Process ids can wrap round, so LINK.EXE may have a lower one than the trojan although it was
    // started later. Either name is right, but not the deleted one.
    EXPECT_TRUE(astrQuarantined[1] == "PATCH.000" || astrQuarantined[1] == "LINK.000")
        << astrQuarantined[1];

    std::vector<ShownKind> anKinds;
    for (const test::ShownMessage& shown : prompts.Shown())
        anKinds.push_back(shown.m_nKind);
    // Question and report alternate: one file is dealt with completely before the next question is
    // asked.
    EXPECT_EQ(anKinds, (std::vector<ShownKind>{ShownKind::DisinfectDialog, ShownKind::MessageBox,
                                               ShownKind::DisinfectDialog, ShownKind::MessageBox}));
}

// The file has no name left to move: the process is ended all the same, and
// the start-up values of the name it had go.
TEST_F(TrojanRemovalTest, ATrojanWhoseFileWasDeletedIsEnded) {
    const auto pTrojan = MakeTrojan("trojan");
    ASSERT_TRUE(pTrojan->IsMade());
    // Back Orifice rather than NetBus 2.0 Pro, so that the result does not involve the NetBus
    // server's key or companions.
    WriteSignatures({pTrojan->Signature(kKindBackOrifice)});
    WriteStartupValues(pTrojan->Path());
    ASSERT_TRUE(pTrojan->Start());
    // The kernel keeps the contents of a running program after its last name is gone, and /proc
    // then shows the old path with " (deleted)" after it.
    fs::remove(pTrojan->Path());

    const std::vector<test::ShownMessage> shown =
        Scan(DisinfectDialogAnswer::Disinfect, kKindBackOrifice);

    EXPECT_TRUE(pTrojan->EndsBy(SIGKILL));
    // The values hold the plain path, so the suffix has to be taken off before the file name is
    // compared with them.
    EXPECT_EQ(ValueNames(kRunServices), std::vector<std::string>{"Spooler"});
    ASSERT_EQ(shown.size(), 2u);
    // The question shows the path as /proc gives it, with the suffix; the report below names it
    // without.
    EXPECT_EQ(shown[0].m_strText, DisinfectQuestion(pTrojan->Path().string() + " (deleted)"));
    EXPECT_EQ(shown[1].m_nKind, ShownKind::MessageBox);
    EXPECT_EQ(shown[1].m_strText,
              "Nivlor did his work. The infected file " + pTrojan->Path().string() +
                  " was already deleted; its process was terminated and its entries "
                  "deleted from the startup registry section.");
}

TEST(QuarantineNameTest, FileNamesSplitAtEitherSeparatorAndTakeANumber) {
    struct Case {
        const char* m_pszPath;
        const char* m_pszFolder;
        const char* m_pszFileName;
        const char* m_pszNumbered; // the first free name in an empty folder
    };
    // The last separator of either sort ends the folder, so "/opt/x\\y/a.b.c" splits before
    // "a.b.c". The number replaces the last extension only, giving "a.b.000". A dot at the start
    // of the name or in a folder begins no extension: ".hidden" becomes ".hidden.000" and
    // "/opt/x.d/name" becomes "/opt/x.d/name.000".
    const Case aCases[] = {
        {"/opt/x/PATCH.EXE", "/opt/x/", "PATCH.EXE", "/opt/x/PATCH.000"},
        {"C:\\WINDOWS\\PATCH.EXE", "C:\\WINDOWS\\", "PATCH.EXE", "C:\\WINDOWS\\PATCH.000"},
        {"/opt/x\\y/a.b.c", "/opt/x\\y/", "a.b.c", "/opt/x\\y/a.b.000"},
        {"PATCH.EXE", "", "PATCH.EXE", "PATCH.000"},
        {"/opt/x/umgr32", "/opt/x/", "umgr32", "/opt/x/umgr32.000"},
        {"/opt/x/.hidden", "/opt/x/", ".hidden", "/opt/x/.hidden.000"},
        {"/opt/x.d/name", "/opt/x.d/", "name", "/opt/x.d/name.000"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszPath);
        const FileNameParts parts = CSignatureFile::SplitFileName(testCase.m_pszPath);
        EXPECT_EQ(parts.m_strFolder, testCase.m_pszFolder);
        EXPECT_EQ(parts.m_strFileName, testCase.m_pszFileName);
        // A copy, because MakeUniqueInfectedName replaces the path it is given with the numbered
        // one.
        std::string strPath = testCase.m_pszPath;
        ASSERT_TRUE(CSignatureFile::MakeUniqueInfectedName(strPath));
        EXPECT_EQ(strPath, testCase.m_pszNumbered);
    }
}

TEST(QuarantineNameTest, AnyEntryOfTheNameTakesIt) {
    // Used only for its temporary folder; no registry key is touched here.
    test::TempRegistry folder;
    const fs::path root = folder.Folder();
    std::ofstream(root / "PATCH.000") << "file";
    fs::create_directory(root / "PATCH.001");
    // The link's target does not exist, so a check that follows links would take PATCH.002 for
    // free. The entry itself has to count.
    fs::create_symlink(root / "nowhere", root / "PATCH.002");
    std::string strPath = (root / "PATCH.EXE").string();
    ASSERT_TRUE(CSignatureFile::MakeUniqueInfectedName(strPath));
    // A file, a folder and a dangling link hold the first three numbers, so 003 is the first one
    // free.
    EXPECT_EQ(strPath, (root / "PATCH.003").string());
}

} // namespace
} // namespace nivlor
