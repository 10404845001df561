// The Back Orifice 2000 check of start-up command lines, with BO2K.SIG in a
// work folder and wininit.ini in a Windows directory of the test's own.
#include "disinfect/bo2k_check.h"
#include "disinfect/signature_format.h"
#include "disinfect/wininit_file.h"
#include "platform/files/whole_file.h"
#include "settings/profile.h"
#include "support/bo2k_check_sandbox.h"
#include "support/text_file.h"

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
        ASSERT_TRUE(WriteProfileString("Advanced", "PppPidFolder", (m_root / "run").c_str()));
    }
};

TEST_F(Bo2kCheckTest, DisinfectSchedulesTheDeletionInWininit) {
    const fs::path infected = Infected("my tools/umgr32");
    std::ofstream(m_windows / "WININIT.INI", std::ios::binary) << "[boot]\r\nx=1\r\n";
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);

    EXPECT_EQ(CheckBo2kFile("\"" + infected.string() + "\" /silent", m_prompts),
              Bo2kCheckResult::kDeletionScheduled);

    // The file found ignoring case is the one written.
    EXPECT_EQ(ReadWholeFile(m_windows / "WININIT.INI"),
              "[boot]\r\nx=1\r\n[rename]\r\nnul=" + infected.string() + "\r\n");
    EXPECT_FALSE(fs::exists(m_windows / "wininit.ini"));
    EXPECT_TRUE(fs::exists(infected));
    const std::vector<test::ShownMessage> shown = m_prompts.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_nKind, ShownKind::DisinfectDialog);
    EXPECT_EQ(shown[0].m_strText, "Nivlor detected that file " + infected.string() +
                                      " infected with Back Orifice 2000.\nWe strogly recomend you "
                                      "press 'Disinfect' to remove the virus.");

    // Without quotes the program ends at the first blank; a missing file is made.
    const fs::path other = Infected("x/umgr32");
    fs::remove(m_windows / "WININIT.INI");
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);
    EXPECT_EQ(CheckBo2kFile(other.string() + " /silent", m_prompts),
              Bo2kCheckResult::kDeletionScheduled);
    EXPECT_EQ(ReadWholeFile(m_windows / "wininit.ini"),
              "[rename]\r\nnul=" + other.string() + "\r\n");
}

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
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_strText, "Error opening signature file: BO2K.SIG");
}

TEST_F(Bo2kCheckTest, ANameThatWouldAddLinesIsNeverWritten) {
    // A value any program can write names a file whose name holds a line break.
    const fs::path infected = Infected("x/umgr32\r\nC:\\WINDOWS\\SYSTEM\\KERNEL32.DLL=evil.dll");
    const std::string strWininit = "[rename]\r\nnul=C:\\OLD.EXE\r\n";
    std::ofstream(m_windows / "wininit.ini", std::ios::binary) << strWininit;
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);

    EXPECT_EQ(CheckBo2kFile(infected.string(), m_prompts), Bo2kCheckResult::kDeletionNotScheduled);

    EXPECT_EQ(ReadWholeFile(m_windows / "wininit.ini"), strWininit);
    const std::vector<test::ShownMessage> shown = m_prompts.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].m_strCaption, "Error");
    EXPECT_NE(shown[1].m_strText.find((m_windows / "wininit.ini").string()), std::string::npos)
        << shown[1].m_strText;
    EXPECT_EQ(shown[1].m_strText.find('\r'), std::string::npos);
}

// A wininit.ini that is not read whole is never written over with what was
// read of it, nor waited on as a FIFO: the deletion is not arranged and the
// message says why.
TEST_F(Bo2kCheckTest, AWininitNotReadWholeIsLeftAsItIs) {
    const fs::path infected = Infected("x/umgr32");
    const fs::path wininit = m_windows / "wininit.ini";
    const std::string strLong =
        "[rename]\r\nnul=C:\\OLD.EXE\r\n;" + std::string(kConfigurationFileBound, 'x');
    struct Case {
        const char* m_pszName;
        std::function<bool()> m_fnPlant;
        std::string m_strWhy;
    };
    // The FIFO last: where it held the check, the test would go no further.
    const Case aCases[] = {
        {"a folder", [&] { return fs::create_directory(wininit); },
         "it is a folder, not a regular file"},
        {"a file over the bound",
         [&] {
             std::ofstream(wininit, std::ios::binary) << strLong;
             return true;
         },
         "it is longer than " + std::to_string(kConfigurationFileBound) + " bytes"},
        {"a FIFO", [&] { return mkfifo(wininit.c_str(), 0600) == 0; },
         "it is a FIFO, not a regular file"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszName);
        fs::remove_all(wininit);
        ASSERT_TRUE(testCase.m_fnPlant());
        const fs::file_type planted = fs::status(wininit).type();
        test::CScriptedPrompts prompts;
        prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);
        EXPECT_EQ(CheckBo2kFile(infected.string(), prompts),
                  Bo2kCheckResult::kDeletionNotScheduled);
        const std::vector<test::ShownMessage> shown = prompts.Shown();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_NE(shown[1].m_strText.find(": cannot read " + wininit.string() + ": " +
                                          testCase.m_strWhy + ".\nPlease delete the file"),
                  std::string::npos)
            << shown[1].m_strText;
        EXPECT_EQ(fs::status(wininit).type(), planted);
        if (planted == fs::file_type::regular)
            EXPECT_TRUE(ReadWholeFile(wininit) == strLong);
    }
}

TEST_F(Bo2kCheckTest, AWininitThatCannotBeWrittenIsNamedInsteadOfTheRebootNotice) {
    const fs::path infected = Infected("x/umgr32");
    const fs::path missing = m_root / "no windows";
    setenv("NIVLOR_WINDIR", missing.c_str(), 1);
    m_prompts.QueueDisinfectAnswer(DisinfectDialogAnswer::Disinfect);

    EXPECT_EQ(CheckBo2kFile(infected.string(), m_prompts), Bo2kCheckResult::kDeletionNotScheduled);

    const std::vector<test::ShownMessage> shown = m_prompts.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].m_nKind, ShownKind::MessageBox);
    EXPECT_NE(shown[1].m_strText.find((missing / "wininit.ini").string()), std::string::npos)
        << shown[1].m_strText;
    EXPECT_NE(shown[1].m_strText.find(infected.string()), std::string::npos);
    EXPECT_EQ(shown[1].m_strText.find(kBo2kRebootNotice), std::string::npos);
}

} // namespace
} // namespace nivlor
