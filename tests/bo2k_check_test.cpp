// The Back Orifice 2000 check of start-up command lines, with BO2K.SIG in a
// work folder and wininit.ini in a Windows directory of the test's own, and
// the deletions it keeps for the next start.
#include "disinfect/bo2k_check.h"
#include "disinfect/pending_deletions.h"
#include "disinfect/signature_format.h"
#include "disinfect/wininit_file.h"
#include "platform/files/whole_file.h"
#include "settings/profile.h"
#include "startup/startup_sequence.h"
#include "support/bo2k_check_sandbox.h"
#include "support/sample_trojan.h"
#include "support/text_file.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;
using test::ShownKind;

// What the sandbox's infected files hold.
constexpr const char* kInfectedBytes = "BO2KS...ERVER....";

// The wording is matched letter by letter with what the user is shown, so it has to change
// together with the program's text. The first name is the bare file name without its folder, the
// second the numbered name in the quarantine folder.
std::string MovedReport(const std::string& strFileName, const std::string& strNewName) {
    return "Nivlor did his work. The infected file " + strFileName +
           " was moved to infected folder\n(as " + strNewName +
           ") and delete from startup registry section.";
}

// An opening quote without a closing one takes the rest of the line as the program. A line that
// starts with a blank gives an empty program, because nothing stands before that blank.
TEST(Bo2kProgramTest, TheProgramIsTheTextBeforeTheFirstBlankOrInsideTheQuotes) {
    struct Case {
        const char* m_pszLine;
        const char* m_pszProgram;
    };
    const Case aCases[] = {
        {"/opt/x/umgr32 /silent", "/opt/x/umgr32"},
        {"C:\\WINDOWS\\SYSTEM\\UMGR32.EXE /silent", "C:\\WINDOWS\\SYSTEM\\UMGR32.EXE"},
        {"/opt/x/umgr32", "/opt/x/umgr32"},
        {"\"/opt/my tools/umgr32\" /silent", "/opt/my tools/umgr32"},
        {"\"/opt/my tools/umgr32", "/opt/my tools/umgr32"},
        {" /opt/x/umgr32", ""},
        {"", ""},
    };
    for (const Case& testCase : aCases)
        EXPECT_EQ(Bo2kProgramOf(testCase.m_pszLine), testCase.m_pszProgram) << testCase.m_pszLine;
}

// PlanRenameLine decides where the line goes and WithInsertion applies it, so both must be given
// the same text. The line follows the last line of the first [rename] section that isn't blank,
// and takes the line ends the file already uses, or CR LF when the file is empty. If the text
// before it lacks a line end, one is put in first: "[rename]\r\nnul=a" gains
// "\r\nnul=/opt/x/umgr32\r\n".
TEST(WininitFileTest, TheLineEndsTheRenameSectionEveryOtherByteKept) {
    struct Case {
        const char* m_pszName;
        std::string m_strBefore;
        std::string m_strAfter;
    };
    const std::string kLine = "nul=/opt/x/umgr32";
    const Case aCases[] = {
        {"no file yet", "", "[rename]\r\nnul=/opt/x/umgr32\r\n"},
        {"no section: a new one at the end", "[boot]\r\nshell=x\r\n",
         "[boot]\r\nshell=x\r\n[rename]\r\nnul=/opt/x/umgr32\r\n"},
        {"no section, no line end at the end, Unix line ends", "[boot]\nshell=x",
         "[boot]\nshell=x\n[rename]\nnul=/opt/x/umgr32\n"},
        {"the section last", "[boot]\r\n[rename]\r\nnul=C:\\OLD.EXE\r\n",
         "[boot]\r\n[rename]\r\nnul=C:\\OLD.EXE\r\nnul=/opt/x/umgr32\r\n"},
        {"the section before another, blank lines kept after the line",
         "[Rename]\nnul=a\n\n[boot]\nx=1\n", "[Rename]\nnul=a\nnul=/opt/x/umgr32\n\n[boot]\nx=1\n"},
        {"a header with blanks, an empty section", "; comment\r\n  [ rename ]  \r\n[boot]\r\n",
         "; comment\r\n  [ rename ]  \r\nnul=/opt/x/umgr32\r\n[boot]\r\n"},
        {"the last line of the section without a line end", "[rename]\r\nnul=a",
         "[rename]\r\nnul=a\r\nnul=/opt/x/umgr32\r\n"},
        {"only the first of two sections", "[rename]\nnul=a\n[x]\n[rename]\nnul=b\n",
         "[rename]\nnul=a\nnul=/opt/x/umgr32\n[x]\n[rename]\nnul=b\n"},
        {"a section named like it is not it", "[renamed]\nnul=a\n",
         "[renamed]\nnul=a\n[rename]\nnul=/opt/x/umgr32\n"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        EXPECT_EQ(WithInsertion(testCase.m_strBefore, PlanRenameLine(testCase.m_strBefore, kLine)),
                  testCase.m_strAfter);
    }
}

// A work folder with BO2K.SIG, and the pid folder of pppd in the sandbox.
class Bo2kCheckTest : public test::Bo2kCheckSandbox {
protected:
    void SetUp() override {
        Bo2kCheckSandbox::SetUp();
        // Comes after the base's SetUp, which provides m_root. A lookup of pppd through this
        // setting then ends in the sandbox and not in the machine's own pid folder.
        ASSERT_TRUE(WriteProfileString("Advanced", "PppPidFolder", (m_root / "run").c_str()));
    }
};

TEST_F(Bo2kCheckTest, DisinfectMovesTheFileIntoInfectedAndSchedulesItsDeletionInWininit) {
    // The blank in the folder name makes the quotes in the command line necessary: without them
    // the program would end at "my".
    const fs::path infected = Infected("my tools/umgr32");
    // Written in upper case on purpose: on a file system that tells case apart, a plain lookup of
    // wininit.ini would miss it and make a second file.
    std::ofstream(m_windows / "WININIT.INI", std::ios::binary) << "[boot]\r\nx=1\r\n";
    // The scripted prompts answer from a queue, so the answer has to be there before the check
    // asks.
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);

    EXPECT_EQ(CheckBo2kFile("\"" + infected.string() + "\" /silent", m_prompts),
              Bo2kCheckResult::kMovedToInfected);

    // The file found ignoring case is the one written.
    EXPECT_EQ(ReadWholeFile(m_windows / "WININIT.INI"),
              "[boot]\r\nx=1\r\n[rename]\r\nnul=" + infected.string() + "\r\n");
    // Together with the comparison above, this shows that the existing file was extended and no
    // lower-case twin was made beside it.
    EXPECT_FALSE(fs::exists(m_windows / "wininit.ini"));
    EXPECT_FALSE(fs::exists(infected));
    EXPECT_EQ(ReadWholeFile(m_work / "Infected" / "umgr32.000"), kInfectedBytes);
    const std::vector<test::ShownMessage> shown = m_prompts.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].m_nKind, ShownKind::DisinfectDialog);
    // Compared to the letter, unusual spelling included, so correcting the program's message means
    // changing this text too.
    EXPECT_EQ(shown[0].m_strText, "Nivlor detected that file " + infected.string() +
                                      " infected with Back Orifice 2000.\nWe strogly recomend you "
                                      "press 'Disinfect' to remove the virus.");
    EXPECT_EQ(shown[1].m_strText, MovedReport("umgr32", "umgr32.000"));
    EXPECT_EQ(shown[1].m_strCaption, "Nivlor Report");
    // The move worked, so nothing is kept for the next start.
    EXPECT_TRUE(ReadPendingDeletions().empty());

    // Without quotes the program ends at the first blank; a missing file is made.
    const fs::path other = Infected("x/umgr32");
    // With the upper-case file gone the check has to make one itself, this time under the
    // lower-case name and with CR LF line ends.
    fs::remove(m_windows / "WININIT.INI");
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);
    EXPECT_EQ(CheckBo2kFile(other.string() + " /silent", m_prompts),
              Bo2kCheckResult::kMovedToInfected);
    EXPECT_EQ(ReadWholeFile(m_windows / "wininit.ini"),
              "[rename]\r\nnul=" + other.string() + "\r\n");
    // The same base name as before, and umgr32.000 is taken, so the number goes up and the first
    // quarantined file isn't overwritten.
    EXPECT_EQ(ReadWholeFile(m_work / "Infected" / "umgr32.001"), kInfectedBytes);
}

// The first three cases queue Disinfect although no dialog is expected. Should one appear by
// mistake, it would be accepted and show up in the result and the message count. The last two
// share one infected file, which works because neither answer removes it.
TEST_F(Bo2kCheckTest, NothingIsWrittenUnlessAnInfectedFileIsDisinfected) {
    struct Case {
        const char* m_pszName;
        std::string m_strCommandLine;
        DisinfectDialogAnswer m_nAnswer;
        std::size_t m_nShown;
    };
    const fs::path infected = Infected("x/umgr32");
    std::ofstream(m_root / "clean") << "MZ clean program";
    const Case aCases[] = {
        {"an empty value", "", DisinfectDialogAnswer::Disinfect, 0},
        {"a clean program", (m_root / "clean").string() + " /s", DisinfectDialogAnswer::Disinfect,
         0},
        {"a missing program", (m_root / "gone").string(), DisinfectDialogAnswer::Disinfect, 0},
        {"infected, Cancel", infected.string() + " /silent", DisinfectDialogAnswer::Cancel, 1},
        {"infected, Disconnect", infected.string(), DisinfectDialogAnswer::Disconnect, 1},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        // New prompts for each case, since an answer left unused or a message already shown would
        // carry over into the next count.
        test::CScriptedPrompts prompts;
        prompts.QueueDisinfectAnswer(testCase.m_nAnswer);
        EXPECT_EQ(CheckBo2kFile(testCase.m_strCommandLine, prompts), Bo2kCheckResult::kNotRemoved);
        EXPECT_EQ(prompts.Shown().size(), testCase.m_nShown);
        EXPECT_FALSE(fs::exists(m_windows / "wininit.ini"));
    }
}

TEST_F(Bo2kCheckTest, AMissingSignatureFileIsReportedAndNothingIsInfected) {
    fs::remove(m_work / "BO2K.SIG");
    const fs::path infected = Infected("x/umgr32");
    EXPECT_EQ(CheckBo2kFile(infected.string(), m_prompts), Bo2kCheckResult::kNotRemoved);
    const std::vector<test::ShownMessage> shown = m_prompts.Shown();
    // The error is the only message: no dialog follows, which is why no answer is queued although
    // the file holds the infected bytes.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_strText, "Error opening signature file: BO2K.SIG");
}

TEST_F(Bo2kCheckTest, ANameThatWouldAddLinesIsNeverWritten) {
    // A value any program can write names a file whose name holds a line break.
    const fs::path infected = Infected("x/umgr32\r\nC:\\WINDOWS\\SYSTEM\\KERNEL32.DLL=evil.dll");
    // An existing section makes the danger real: written as it stands, the name would end the nul=
    // line after umgr32 and start a second rename entry of its own.
    const std::string strWininit = "[rename]\r\nnul=C:\\OLD.EXE\r\n";
    std::ofstream(m_windows / "wininit.ini", std::ios::binary) << strWininit;
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);

    EXPECT_EQ(CheckBo2kFile(infected.string(), m_prompts), Bo2kCheckResult::kMovedToInfected);

    // Compared byte for byte: the line is left out altogether, not shortened or escaped, while the
    // move itself goes ahead.
    EXPECT_EQ(ReadWholeFile(m_windows / "wininit.ini"), strWininit);
    EXPECT_FALSE(fs::exists(infected));
    const std::vector<test::ShownMessage> shown = m_prompts.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].m_strCaption, "Nivlor Report");
    // The name also appears in the report, where its line break must not split the text.
    EXPECT_EQ(shown[1].m_strText.find('\r'), std::string::npos);
}

// A wininit.ini that is not read whole is never written over with what was
// read of it, nor waited on as a FIFO; the file is moved all the same.
TEST_F(Bo2kCheckTest, AWininitNotReadWholeIsLeftAsItIs) {
    const fs::path wininit = m_windows / "wininit.ini";
    // The section comes first and the filler after it, so a read cut off at the bound would look
    // like a complete, valid file. The total is 27 bytes over the bound.
    const std::string strLong =
        "[rename]\r\nnul=C:\\OLD.EXE\r\n;" + std::string(kConfigurationFileBound, 'x');
    struct Case {
        const char* m_pszName;
        // Puts the obstacle in place of wininit.ini and returns whether that worked. The lambdas
        // hold references to wininit and strLong, which must outlive the table.
        std::function<bool()> m_fnPlant;
    };
    // The FIFO last: where it held the check, the test would go no further.
    const Case aCases[] = {
        {"a folder", [&] { return fs::create_directory(wininit); }},
        {"a file over the bound",
         [&] {
             std::ofstream(wininit, std::ios::binary) << strLong;
             return true;
         }},
        {"a FIFO", [&] { return mkfifo(wininit.c_str(), 0600) == 0; }},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        // Made anew in each round, because the round before moved it away.
        const fs::path infected = Infected("x/umgr32");
        // remove_all also takes away a folder, which would otherwise keep the next case from being
        // planted.
        fs::remove_all(wininit);
        ASSERT_TRUE(testCase.m_fnPlant());
        // Noted before the check runs, so that a folder or FIFO replaced by an ordinary file is
        // noticed afterwards.
        const fs::file_type planted = fs::status(wininit).type();
        test::CScriptedPrompts prompts;
        prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);
        EXPECT_EQ(CheckBo2kFile(infected.string(), prompts), Bo2kCheckResult::kMovedToInfected);
        EXPECT_EQ(prompts.Shown().size(), 2u);
        EXPECT_FALSE(fs::exists(infected));
        EXPECT_EQ(fs::status(wininit).type(), planted);
        // Only the ordinary file is read back: a folder has no bytes to read, and opening the FIFO
        // would wait for a writer.
        if (planted == fs::file_type::regular) {
            // A plain comparison under EXPECT_TRUE keeps a failure from printing both long texts.
            EXPECT_TRUE(ReadWholeFile(wininit) == strLong);
        }
    }
}

// Linux reads no wininit.ini: without a Windows directory the move is all.
TEST_F(Bo2kCheckTest, WithoutAWindowsDirectoryTheFileIsMovedAllTheSame) {
    const fs::path infected = Infected("x/umgr32");
    const fs::path missing = m_root / "no windows";
    // Points the program at a folder that was never made, in place of the sandbox's Windows
    // directory.
    setenv("NIVLOR_WINDIR", missing.c_str(), 1);
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);

    EXPECT_EQ(CheckBo2kFile(infected.string(), m_prompts), Bo2kCheckResult::kMovedToInfected);

    // The missing directory must not be created just to hold the file.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(ReadWholeFile(m_work / "Infected" / "umgr32.000"), kInfectedBytes);
    const std::vector<test::ShownMessage> shown = m_prompts.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].m_strText, MovedReport("umgr32", "umgr32.000"));
}

TEST_F(Bo2kCheckTest, AValueThatNamesALinkMovesTheFileItself) {
    const fs::path infected = Infected("x/umgr32");
    // The link has another name than its target, so the name in quarantine shows which of the two
    // was moved.
    fs::create_symlink(infected, m_root / "x" / "link");
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);

    EXPECT_EQ(CheckBo2kFile((m_root / "x" / "link").string(), m_prompts),
              Bo2kCheckResult::kMovedToInfected);

    // If only the link had been moved, the infected file would still be here and could be started
    // under its own name.
    EXPECT_FALSE(fs::exists(infected));
    EXPECT_EQ(ReadWholeFile(m_work / "Infected" / "umgr32.000"), kInfectedBytes);
}

TEST_F(Bo2kCheckTest, ARunningInfectedFileIsMovedOnceItsProcessHasEnded) {
    test::CSampleTrojan trojan(m_root / "umgr32");
    ASSERT_TRUE(trojan.IsMade());
    // Replaces the sandbox's signatures with the sample's own, under the kind this check looks
    // for, so that the running program itself counts as infected.
    ASSERT_TRUE(test::WriteSignatureFile(m_work / "BO2K.SIG",
                                         {trojan.Signature(kKindBackOrifice2000)}));
    // The process must be running before the check begins, or the step that ends it wouldn't be
    // tested.
    ASSERT_TRUE(trojan.Start());
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);

    EXPECT_EQ(CheckBo2kFile(trojan.Path().string() + " /silent", m_prompts),
              Bo2kCheckResult::kMovedToInfected);

    // The process ended by SIGKILL and not by itself, so it was the check that stopped it.
    EXPECT_TRUE(trojan.EndsBy(SIGKILL));
    EXPECT_FALSE(fs::exists(trojan.Path()));
    // Compared with the sample's own bytes, since this file isn't one of those holding
    // kInfectedBytes.
    EXPECT_EQ(ReadWholeFile(m_work / "Infected" / "umgr32.000"), trojan.Bytes());
    const std::vector<test::ShownMessage> shown = m_prompts.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].m_strText, MovedReport("umgr32", "umgr32.000"));
    EXPECT_TRUE(shown[1].m_bSystemModal);
}

// The deletion kept is made by the start-up sequence of the next start, in
// the work folder; a "nul=" line of another program is not the program's.
TEST_F(Bo2kCheckTest, AFileThatCannotBeMovedIsMovedAtTheNextStart) {
    const fs::path infected = Infected("x/umgr32");
    const fs::path other = Infected("y/other");
    // An entry of another program for a file that exists. It has to survive in wininit.ini, and
    // its file must not be touched at the next start.
    const std::string strForeign = "[rename]\r\nnul=" + other.string() + "\r\n";
    std::ofstream(m_windows / "wininit.ini", std::ios::binary) << strForeign;
    // A file in the way of the quarantine folder.
    std::ofstream(m_work / "Infected") << "in the way";
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);

    EXPECT_EQ(CheckBo2kFile(infected.string(), m_prompts), Bo2kCheckResult::kDeletionScheduled);

    // A failed move leaves the file complete in its old place, so the next start has something to
    // work on.
    EXPECT_EQ(ReadWholeFile(infected), kInfectedBytes);
    const std::vector<test::ShownMessage> shown = m_prompts.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].m_strCaption, "Error");
    EXPECT_EQ(shown[1].m_strText, "Nivlor could not move the infected file " + infected.string() +
                                      " to infected folder: cannot make the folder " +
                                      (m_work / "Infected").string() +
                                      ": something else has its name.\nNivlor will move it at "
                                      "its next start.");
    const std::vector<PendingDeletion> aKept = ReadPendingDeletions();
    ASSERT_EQ(aKept.size(), 1u);
    EXPECT_EQ(aKept[0].m_strPath, infected.string());
    // The rename line is added even though the move failed, after the foreign entry and in the
    // same section.
    EXPECT_EQ(ReadWholeFile(m_windows / "wininit.ini"),
              strForeign + "nul=" + infected.string() + "\r\n");

    // Clears the way, so that the second attempt can make the folder and succeed.
    fs::remove(m_work / "Infected");
    // The start-up sequence takes its work folder from this setting. It has to lead to the same
    // folder for the quarantine checked below.
    ASSERT_TRUE(WriteProfileString("Settings", "Location", m_work.c_str()));
    // No answer is queued: the user agreed at the first run, and the single message expected below
    // is the report.
    test::CScriptedPrompts atStart;
    CStartupSequence().SetUpWorkFolder(atStart);

    EXPECT_FALSE(fs::exists(infected));
    EXPECT_EQ(ReadWholeFile(m_work / "Infected" / "umgr32.000"), kInfectedBytes);
    ASSERT_EQ(atStart.Shown().size(), 1u);
    EXPECT_EQ(atStart.Shown()[0].m_strText, MovedReport("umgr32", "umgr32.000"));
    EXPECT_TRUE(ReadPendingDeletions().empty());
    // Still in place, so the start worked from the program's own record and not from the nul=
    // lines.
    EXPECT_EQ(ReadWholeFile(other), kInfectedBytes);
}

TEST_F(Bo2kCheckTest, AKeptDeletionIsMadeOnlyOnTheFileItWasKeptFor) {
    const fs::path infected = Infected("x/umgr32");
    FileIdentity file;
    ASSERT_TRUE(ReadNameIdentity(infected.string(), file));
    // Records the path together with the identity of the file that has it now. Both are needed
    // later to tell this file from a successor under the same name.
    ASSERT_TRUE(RecordPendingDeletion({infected.string(), file}));
    // Another file under the name: made beside it first, so its inode is another.
    const fs::path replacement = Infected("x/replacement");
    fs::rename(replacement, infected);
    // An entry of the section that the program never wrote so.
    ASSERT_TRUE(WriteProfileString("PendingDeletions", (m_root / "x/forged").c_str(), "forged"));
    std::ofstream(m_root / "x/forged") << "forged";

    test::CScriptedPrompts atStart;
    CarryOutPendingDeletions(atStart);

    EXPECT_TRUE(atStart.Shown().empty());
    // The replacement holds the same bytes as the original, so comparing contents would not tell
    // them apart. Only the identity keeps it from being moved.
    EXPECT_EQ(ReadWholeFile(infected), kInfectedBytes);
    EXPECT_TRUE(fs::exists(m_root / "x/forged"));
    // Not even the folder is made when no entry can be carried out.
    EXPECT_FALSE(fs::exists(m_work / "Infected"));
    // An entry that no longer fits is dropped as well, so it isn't tried again at each later
    // start.
    EXPECT_TRUE(ReadPendingDeletions().empty());
}

// Exactly one blank must separate the two numbers, with none before or after them. A sign, a
// letter or a missing number is refused, and so is a number too large for 64 bits, instead of
// being wrapped or cut to fit.
TEST(FileIdentityTextTest, TwoDecimalNumbersAndNothingElse) {
    struct Case {
        const char* m_pszText;
        bool m_bParses;
    };
    const Case aCases[] = {
        {"2049 1234567", true}, {"0 0", true},      {"2049", false},
        {"2049  1", false},     {" 2049 1", false}, {"2049 1 ", false},
        {"-1 5", false},        {"2049 x", false},  {"", false},
        {"99999999999999999999999 1", false},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszText);
        FileIdentity file;
        EXPECT_EQ(ParseFileIdentity(testCase.m_pszText, file), testCase.m_bParses);
        // Formatting must give back the very text that was read, since the record is kept as text
        // between two starts. After a failed parse the contents of file are not looked at.
        if (testCase.m_bParses) {
            EXPECT_EQ(FormatFileIdentity(file), testCase.m_pszText);
        }
    }
}

} // namespace
} // namespace nivlor
