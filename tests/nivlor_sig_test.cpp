// nivlor-sig's commands on signature files and samples of the test's own,
// and the signature files the program ships.
#include "disinfect/signature_file.h"
#include "support/temp_registry.h"
#include "support/test_host.h"
#include "support/text_file.h"
#include "tools/sig_command.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace nivlor {
namespace {

namespace fs = std::filesystem;
using test::ReadWholeFile;

// Runs the nivlor-sig commands inside the test process and checks their exit status, their exact
// output and the bytes they leave on disk. The tests start from an empty signature file and a
// sample whose bytes follow a formula, so the expected patterns can be worked out by hand. Records
// written by the commands are then loaded through CSignatureFile, which shows that the matcher
// agrees with the tool. A last test reads the shipped signature files through both the parser and
// the matcher.
struct SigRun {
    // 0 when the command did its work, 1 when it refused; the tables below expect no other value.
    int m_nStatus;
    std::string m_strOut;
    std::string m_strErr;
};

// String streams stand in for the console, so a test can tell what went to output from what went
// to errors. The arguments start at the command word, with no program name before it.
SigRun RunSig(const std::vector<std::string>& aArgs) {
    std::ostringstream out, err;
    const int nStatus = RunSigCommand(aArgs, out, err);
    return {nStatus, out.str(), err.str()};
}

// Byte i of a sample is i * 7 + 3, so its patterns are known.
std::string SampleBytes(int nSize) {
    // The cast keeps the low byte, so the sequence repeats every 256 bytes. At offset 16 it gives
    // 16 * 7 + 3 = 115, or 73 hex; at offset 1024, a multiple of 256, it starts over at 03.
    std::string strBytes;
    for (int i = 0; i < nSize; ++i)
        strBytes.push_back(static_cast<char>(i * 7 + 3));
    return strBytes;
}

class NivlorSigTest : public ::testing::Test {
protected:
    // A signature file of a name the program reads neither as NIVLOR.SIG nor
    // as BO2K.SIG, so it takes records of every kind.
    void SetUp() override {
        m_folder = m_registry.Folder();
        // Holds a count of zero and no records. The file has to exist beforehand, since add
        // refuses a path that does not.
        m_signatures = WriteFile("TRIAL.SIG", FormatSignatureFile({}));
        // With 2048 bytes, 2043 is the last offset that still has five bytes after it.
        m_sample = WriteFile("sample.exe", SampleBytes(2048));
    }
    // Puts a file in the test's folder, replacing one of the same name, and returns its full path.
    // Binary mode keeps each byte as given, zeros and line ends included. The stream is a
    // temporary that closes at the end of its statement, so the bytes are on disk before a command
    // opens the path.
    std::string WriteFile(const std::string& strName, const std::string& strBytes) {
        const fs::path path = m_folder / strName;
        std::ofstream(path, std::ios::binary) << strBytes;
        return path.string();
    }
    // Loads the signature file afresh on each call, so the answer reflects what the last command
    // wrote and not records kept from before.
    bool SampleMatches(const std::string& strSample, std::int32_t nKind) {
        test::CScriptedPrompts prompts;
        CSignatureFile signatures(prompts);
        signatures.Load(m_signatures);
        return signatures.Matches(strSample, nKind);
    }

    test::TempRegistry m_registry;
    fs::path m_folder;
    std::string m_signatures, m_sample;
};

// Follows two records through add, list, match and remove. The expected lines come from the
// sample's formula: offset 2043 gives 2043 * 7 + 3 = 14304, whose low byte is e0.
TEST_F(NivlorSigTest, ARecordTakenFromASampleMatchesItUntilRemoved) {
    const std::string strOther = WriteFile("other.exe", std::string(2048, 'x'));
    const std::string strFirst =
        "1: kind 1 (NetBus 2.0 Pro), offset 16: 73 7a 81 88 8f, offset 1024: 03 0a 11 18 1f";
    const std::string strSecond =
        "2: kind 4 (Back Orifice 2000), offset 0: 03 0a 11 18 1f, offset 2043: e0 e7 ee f5 fc";

    // One offset is decimal and the other hexadecimal: 0x400 is 1024, and the listing shows it in
    // decimal.
    SigRun run = RunSig({"add", m_signatures, "1", m_sample, "16", "0x400"});
    EXPECT_EQ(run.m_nStatus, 0) << run.m_strErr;
    EXPECT_EQ(run.m_strOut, strFirst + "\n");
    // 2043 is the highest offset this sample allows, as its pattern takes bytes 2043 to 2047.
    EXPECT_EQ(RunSig({"add", m_signatures, "4", m_sample, "0", "2043"}).m_nStatus, 0);
    run = RunSig({"list", m_signatures});
    EXPECT_EQ(run.m_nStatus, 0);
    EXPECT_EQ(run.m_strOut, strFirst + "\n" + strSecond + "\n");
    EXPECT_TRUE(SampleMatches(m_sample, kKindNetBus2Pro));
    EXPECT_TRUE(SampleMatches(m_sample, kKindBackOrifice2000));
    // A file of one repeated letter holds 78 hex throughout, so neither pattern can be found in
    // it.
    EXPECT_FALSE(SampleMatches(strOther, kKindNetBus2Pro));

    run = RunSig({"remove", m_signatures, "1"});
    EXPECT_EQ(run.m_nStatus, 0) << run.m_strErr;
    EXPECT_EQ(run.m_strOut, "removed " + strFirst + "\n");
    // Records are numbered by position, so the second becomes number 1 once the first is gone.
    // Anyone removing several by number has to allow for the shift.
    EXPECT_EQ(RunSig({"list", m_signatures}).m_strOut, "1" + strSecond.substr(1) + "\n");
    EXPECT_FALSE(SampleMatches(m_sample, kKindNetBus2Pro));
    EXPECT_TRUE(SampleMatches(m_sample, kKindBackOrifice2000));
    // Rewritten through a temporary file, which does not stay.
    for (const fs::directory_entry& entry : fs::directory_iterator(m_folder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(NivlorSigTest, WhatCannotBeDoneIsRefusedAndTheFileKept) {
    // One record makes 1 the only valid number, so the remove cases for 0 and 2 lie just on either
    // side of it. It has to succeed, because the truncated file below is built from its bytes.
    ASSERT_EQ(RunSig({"add", m_signatures, "0", m_sample, "1", "2"}).m_nStatus, 0);
    const std::string strBefore = ReadWholeFile(m_signatures);
    const std::string strShort = WriteFile("short.exe", SampleBytes(100));
    std::string strTruncated = strBefore;
    // The count is stored low byte first, so this makes it claim two records while the bytes for
    // only one follow.
    strTruncated[0] = 2;
    const std::string strTruncatedFile = WriteFile("TRUNC.SIG", strTruncated);
    struct Case {
        std::vector<std::string> m_aArgs;
        const char* m_pszMessage;
    };
    // The short sample tests the end of the file: offset 96 would need bytes 96 to 100, but the
    // last one is 99, so 95 is the highest that fits. Sign and trailing letters are refused in an
    // offset, so 12x is not taken as 12.
    const Case aCases[] = {
        {{"add", m_signatures, "0", strShort, "10", "96"},
         "is 100 bytes long: it has no five bytes at offset 96"},
        {{"add", m_signatures, "5", m_sample, "1", "2"}, "kind 5 names no trojan"},
        {{"add", m_signatures, "3", m_sample, "1", "2"}, "kind 3 names no trojan"},
        {{"add", m_signatures, "x", m_sample, "1", "2"}, "kind x is not a number"},
        {{"add", m_signatures, "0", m_sample, "-1", "2"}, "offset -1 is not a number"},
        {{"add", m_signatures, "0", m_sample, "12x", "2"}, "offset 12x is not a number"},
        {{"add", m_signatures, "0", (m_folder / "gone").string(), "1", "2"}, "cannot open"},
        {{"add", m_signatures, "0", m_folder.string(), "1", "2"}, "is not a regular file"},
        {{"add", strTruncatedFile, "0", m_sample, "1", "2"}, "ends inside record 2"},
        {{"remove", m_signatures, "0"}, "has no record 0"},
        {{"remove", m_signatures, "2"}, "has no record 2"},
        {{"list", (m_folder / "MISSING.SIG").string()}, "cannot open"},
        {{"list"}, "usage: nivlor-sig list FILE"},
        {{"erase", m_signatures, "1"}, "usage:"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.m_aArgs));
        const SigRun run = RunSig(testCase.m_aArgs);
        EXPECT_EQ(run.m_nStatus, 1);
        EXPECT_TRUE(run.m_strOut.empty()) << run.m_strOut;
        EXPECT_NE(run.m_strErr.find(testCase.m_pszMessage), std::string::npos) << run.m_strErr;
        // Both files are compared after each case, so a refusal that had already written something
        // shows up under the arguments that caused it.
        EXPECT_EQ(ReadWholeFile(m_signatures), strBefore);
        EXPECT_EQ(ReadWholeFile(strTruncatedFile), strTruncated);
    }
}

TEST_F(NivlorSigTest, ListingSaysWhatTheProgramWillNotRead) {
    SignatureRecord record;
    record.m_nKind = kKindBackOrifice;
    // Sixty is more than the 49 records the program reads. The listing still shows number 60 and
    // adds a note, so the surplus is visible.
    std::string strSixty = FormatSignatureFile(std::vector<SignatureRecord>(60, record));
    const SigRun sixty = RunSig({"list", WriteFile("SIXTY.SIG", strSixty)});
    EXPECT_NE(sixty.m_strOut.find("60: kind 2 (Back Orifice)"), std::string::npos);
    EXPECT_NE(sixty.m_strOut.find("note: Nivlor reads only the first 49 records\n"),
              std::string::npos);

    // Keeps the count of 60, three whole records and 7 bytes of the fourth, 83 bytes in all. The
    // whole records are still listed, and the note names the one that was cut.
    strSixty.resize(4 + 24 * 3 + 7);
    const SigRun cut = RunSig({"list", WriteFile("CUT.SIG", strSixty)});
    EXPECT_NE(cut.m_strOut.find("3: kind 2"), std::string::npos);
    EXPECT_NE(cut.m_strOut.find("note: the file ends inside record 4 of the 60 it counts\n"),
              std::string::npos)
        << cut.m_strOut;
}

// What a new user runs into: each a status and the one line that says it.
TEST_F(NivlorSigTest, MistakesAreNamedInOneLine) {
    SignatureRecord record;
    record.m_nKind = kKindBackOrifice;
    const std::string strOne = FormatSignatureFile({record});
    // The first four bytes, "root", are read as the record count: 72 6f 6f 74 hex, low byte first,
    // is 1953460082, the number in the expected message.
    const std::string strText = WriteFile("passwd", "root:x:0:0:root:/root:/bin/bash\n");
    // One record takes 4 + 24 = 28 bytes, so three more make 31. Surplus bytes are refused just as
    // missing ones are.
    const std::string strLonger = WriteFile("LONGER.SIG", strOne + "abc");
    // Four bytes of ff are a count of -1, which must be refused and not taken as a huge or an
    // empty list.
    const std::string strNegative = WriteFile("NEGATIVE.SIG", "\xff\xff\xff\xff");
    // The length agrees with the count here, so the refusal to add rests on the number of records
    // alone.
    const std::string strFull =
        WriteFile("FULL.SIG", FormatSignatureFile(std::vector<SignatureRecord>(1000, record)));
    // These two names matter: add checks the kind against them, and kind 4 goes only into
    // BO2K.SIG.
    const std::string strTrojans = WriteFile("NIVLOR.SIG", FormatSignatureFile({}));
    const std::string strBo2k = WriteFile("BO2K.SIG", FormatSignatureFile({}));
    const std::string strTypo = (m_folder / "NIVLRO.SIG").string();
    const std::string strNew = (m_folder / "NEW.SIG").string();
    struct Case {
        std::vector<std::string> m_aArgs;
        int m_nStatus;
        std::string m_strFirstLine; // of the output on success, else of the errors
    };
    const std::string strNotSignatures = "nivlor-sig: " + strText +
                                         " is not a signature file: it is 32 bytes long, not "
                                         "the 4 + 24 * 1953460082 bytes its record count gives";
    // The order counts, since the cases share one folder: NEW.SIG must be created before the case
    // that adds to it. A kind of -1 or 99999999999 is a number that names no trojan, whereas x is
    // no number at all, so the messages differ.
    const Case aCases[] = {
        {{"--help"}, 0, "usage: nivlor-sig list FILE"},
        {{"-h"}, 0, "usage: nivlor-sig list FILE"},
        {{"list", strTrojans, "extra"}, 1, "usage: nivlor-sig list FILE"},
        {{"list", strText}, 1, strNotSignatures},
        {{"add", strText, "0", m_sample, "1", "2"}, 1, strNotSignatures},
        {{"remove", strText, "1"}, 1, strNotSignatures},
        {{"list", strLonger},
         1,
         "nivlor-sig: " + strLonger +
             " is not a signature file: it is 31 bytes long, not the 4 + 24 * 1 bytes its record "
             "count gives"},
        {{"list", strNegative},
         1,
         "nivlor-sig: " + strNegative +
             " is not a signature file: it is 4 bytes long, not the 4 + 24 * -1 bytes its record "
             "count gives"},
        {{"add", strTrojans, "4", m_sample, "1", "2"},
         1,
         "nivlor-sig: kind 4 (Back Orifice 2000) belongs in BO2K.SIG, not " + strTrojans},
        {{"add", strBo2k, "1", m_sample, "1", "2"},
         1,
         "nivlor-sig: kind 1 (NetBus 2.0 Pro) belongs in NIVLOR.SIG, not " + strBo2k},
        {{"add", strTypo, "0", m_sample, "1", "2"},
         1,
         "nivlor-sig: " + strTypo + " does not exist; \"nivlor-sig create " + strTypo +
             "\" makes an empty signature file"},
        {{"create", strTrojans}, 1, "nivlor-sig: " + strTrojans + " exists already"},
        {{"create", strNew}, 0, "created " + strNew + ", which holds no records"},
        {{"add", strNew, "0", m_sample, "1", "2"},
         0,
         "1: kind 0 (NetBus 1.x), offset 1: 0a 11 18 1f 26, offset 2: 11 18 1f 26 2d"},
        {{"add", strFull, "2", m_sample, "1", "2"},
         1,
         "nivlor-sig: " + strFull + " holds 1000 records; Nivlor reads only the first 49"},
        {{"add", strTrojans, "x", m_sample, "1", "2"},
         1,
         "nivlor-sig: kind x is not a number: 0, 1, 2 and 4 name trojans"},
        {{"add", strTrojans, "3", m_sample, "1", "2"},
         1,
         "nivlor-sig: kind 3 names no trojan: 0, 1, 2 and 4 do"},
        {{"add", strTrojans, "7", m_sample, "1", "2"},
         1,
         "nivlor-sig: kind 7 names no trojan: 0, 1, 2 and 4 do"},
        {{"add", strTrojans, "-1", m_sample, "1", "2"},
         1,
         "nivlor-sig: kind -1 names no trojan: 0, 1, 2 and 4 do"},
        {{"add", strTrojans, "99999999999", m_sample, "1", "2"},
         1,
         "nivlor-sig: kind 99999999999 names no trojan: 0, 1, 2 and 4 do"},
    };
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.m_aArgs));
        const SigRun run = RunSig(testCase.m_aArgs);
        EXPECT_EQ(run.m_nStatus, testCase.m_nStatus);
        // Usage text runs over several lines, so it is exempt from the one-line check below;
        // searching back from position 0 makes this a test of the prefix.
        const bool bUsage = testCase.m_strFirstLine.rfind("usage:", 0) == 0;
        const std::string& strSaid = testCase.m_nStatus == 0 ? run.m_strOut : run.m_strErr;
        // The stream that should stay empty: errors on success, output on failure.
        const std::string& strQuiet = testCase.m_nStatus == 0 ? run.m_strErr : run.m_strOut;
        EXPECT_EQ(strSaid.substr(0, strSaid.find('\n')), testCase.m_strFirstLine);
        EXPECT_TRUE(strQuiet.empty()) << strQuiet;
        if (!bUsage) {
            EXPECT_EQ(std::count(strSaid.begin(), strSaid.end(), '\n'), 1) << strSaid;
        }
    }
    // Refusing the misspelt name must not leave a file behind under it.
    EXPECT_FALSE(fs::exists(strTypo));
    EXPECT_EQ(ReadWholeFile(strTrojans), FormatSignatureFile({}));
    EXPECT_EQ(ReadWholeFile(strBo2k), FormatSignatureFile({}));
}

// The shipped signatures are test patterns: each record's first pattern
// stands at offset 0, where every program file the kernel runs begins with
// the ELF mark (scripts run their interpreter's), so no process can match.
TEST(ShippedSignaturesTest, AreTestPatternsNoProgramHolds) {
    struct Case {
        const char* m_pszFile;
        std::vector<std::int32_t> m_anKinds;
    };
    const Case aCases[] = {{"NIVLOR.SIG", {kKindNetBus1, kKindNetBus2Pro, kKindBackOrifice}},
                           {"BO2K.SIG", {kKindBackOrifice2000}}};
    for (const Case& testCase : aCases) {
        SCOPED_TRACE(testCase.m_pszFile);
        const std::string strPath =
            std::string(NIVLOR_SOURCE_DIR) + "/resources/signatures/" + testCase.m_pszFile;
        SignatureFileContents contents;
        // Stops the test on failure, as the checks below would then look at contents that were not
        // filled in. The limit of 49 is the number of records the program reads.
        ASSERT_TRUE(ParseSignatureFile(ReadWholeFile(strPath), 49, contents));
        EXPECT_FALSE(contents.m_bTruncated);
        // Must hold before the loop, which uses one index for both the records and the expected
        // kinds.
        ASSERT_EQ(contents.m_aRecords.size(), testCase.m_anKinds.size());
        test::CScriptedPrompts prompts;
        CSignatureFile signatures(prompts);
        ASSERT_EQ(signatures.Load(strPath), static_cast<int>(testCase.m_anKinds.size()));
        for (std::size_t i = 0; i < contents.m_aRecords.size(); ++i) {
            const SignatureRecord& record = contents.m_aRecords[i];
            EXPECT_EQ(record.m_nKind, testCase.m_anKinds[i]);
            EXPECT_EQ(record.m_nFirstOffset, 0);
            const std::string strStart(record.m_abFirstPattern.begin(),
                                       record.m_abFirstPattern.begin() + 4);
            // The literal is split because a hex escape takes in as many hex digits as follow, and
            // E is one of them.
            EXPECT_NE(strStart, "\x7f"
                                "ELF");
            EXPECT_NE(strStart.substr(0, 2), "#!");
            // The running test is itself an ELF program, so this tries each kind against a real
            // executable.
            EXPECT_FALSE(signatures.Matches("/proc/self/exe", record.m_nKind));
        }
    }
}

} // namespace
} // namespace nivlor
