/*
 * Lists, creates and edits signature files from the command line. RunSigCommand picks a command by
 * its name and argument count; the command writes its results to out and returns true, or leaves a
 * message in strError for RunSigCommand to print. Add and Remove check their arguments, load all
 * the records into a vector, change it and hand the whole new content to WriteFileAtomically, so
 * their refusals come before the file is touched. List reads by the same path but also accepts a
 * file cut short, which Add and Remove decline to rewrite.
 */
#include "tools/sig_command.h"

#include "disinfect/bo2k_check.h"
#include "disinfect/signature_file.h"
#include "disinfect/signature_format.h"
#include "disinfect/trojan_removal.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_descriptor.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace nivlor {

namespace {

constexpr const char* kUsage =
    "usage: nivlor-sig list FILE\n"
    "       nivlor-sig create FILE\n"
    "       nivlor-sig add FILE KIND SAMPLE OFFSET1 OFFSET2\n"
    "       nivlor-sig remove FILE NUMBER\n"
    "       nivlor-sig --help\n"
    "KIND is 0 (NetBus 1.x), 1 (NetBus 2.0 Pro), 2 (Back Orifice) or 4 (Back Orifice 2000);\n"
    "add takes the five bytes at each offset of SAMPLE as the record's patterns.\n"
    "create makes an empty signature file; add adds only to one that exists.\n"
    "NIVLOR.SIG takes kinds 0, 1 and 2, BO2K.SIG kind 4.\n";
// Far above the 4 + 49 * 24 bytes the program reads.
constexpr off_t kMaxFileSize = 1 << 20;
// An offset that passes ParseNumber with this limit fits the std::int32_t it is cast to in Add.
constexpr long long kMaxOffset = std::numeric_limits<std::int32_t>::max();

// Opens a regular file for reading, without waiting on a FIFO or a device.
bool OpenRegularFile(const std::string& strPath, CFileDescriptor& file, struct stat& st,
                     std::string& strError) {
    file.Reset(open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // fstat asks about the open descriptor, not the path, so the type and size checked are those
    // of the very file read later.
    if (!file.IsOpen() || fstat(file.Get(), &st) != 0) {
        strError = "cannot open " + strPath + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        strError = strPath + " is not a regular file";
        return false;
    }
    return true;
}

// A file longer than its count's records, or with a count no file this tool
// reads could hold, is some other file: its records would be nonsense. One
// cut short within that bound is a signature file that lost its end.
bool IsSignatureFileSize(const SignatureFileContents& contents, off_t nSize) {
    // Computed in long long, since a damaged count times the record size can pass 32 bits. With 4
    // and 24 bytes a count of 2 gives 52: a file of 53 bytes is refused, while one of 40 passes as
    // cut short.
    const long long nCountedSize =
        static_cast<long long>(kCountSize) + static_cast<long long>(kRecordSize) * contents.m_nCount;
    return contents.m_nCount >= 0 && nSize <= nCountedSize && nCountedSize <= kMaxFileSize;
}

// The records of a signature file.
bool ReadContents(const std::string& strPath, SignatureFileContents& contents,
                  std::string& strError) {
    contents = {};
    struct stat st;
    CFileDescriptor file;
    if (!OpenRegularFile(strPath, file, st, strError))
        return false;
    if (st.st_size > kMaxFileSize) {
        strError = strPath + " is too large for a signature file";
        return false;
    }
    std::string strBytes(static_cast<std::size_t>(st.st_size), '\0');
    if (pread(file.Get(), strBytes.data(), strBytes.size(), 0) !=
        static_cast<ssize_t>(strBytes.size())) {
        strError = "cannot read " + strPath;
        return false;
    }
    // No practical record limit is given, so records past kMaxRecords are loaded as well; List
    // mentions them and Remove writes them back.
    if (!ParseSignatureFile(strBytes, std::numeric_limits<std::size_t>::max(), contents)) {
        strError = strPath + " is shorter than its record count";
        return false;
    }
    if (!IsSignatureFileSize(contents, st.st_size)) {
        strError = strPath + " is not a signature file: it is " + std::to_string(st.st_size) +
                   " bytes long, not the " + std::to_string(kCountSize) + " + " +
                   std::to_string(kRecordSize) + " * " + std::to_string(contents.m_nCount) +
                   " bytes its record count gives";
        return false;
    }
    return true;
}

// Records are rewritten only from a file that holds them all.
bool RecordsToRewrite(const std::string& strPath, std::vector<SignatureRecord>& aRecords,
                      std::string& strError) {
    SignatureFileContents contents;
    if (!ReadContents(strPath, contents, strError))
        return false;
    // Rewriting would lose the incomplete record for good. With two whole records loaded, the
    // message names record 3.
    if (contents.m_bTruncated) {
        strError = strPath + " ends inside record " +
                   std::to_string(contents.m_aRecords.size() + 1) + "; it is not rewritten";
        return false;
    }
    aRecords = std::move(contents.m_aRecords);
    return true;
}

bool Write(const std::string& strPath, const std::vector<SignatureRecord>& aRecords,
           std::string& strError) {
    const FileWriteResult result = WriteFileAtomically(strPath, FormatSignatureFile(aRecords));
    strError = result.m_strError;
    return result.Succeeded();
}

std::string PatternText(std::int32_t nOffset, const SignaturePattern& abPattern) {
    static const char kDigits[] = "0123456789abcdef";
    std::string strText = "offset " + std::to_string(nOffset) + ":";
    for (std::uint8_t byValue : abPattern) {
        strText += ' ';
        strText += kDigits[byValue >> 4];
        strText += kDigits[byValue & 0xF];
    }
    return strText;
}

std::string RecordLine(std::size_t nNumber, const SignatureRecord& record) {
    std::string strKind = "kind " + std::to_string(record.m_nKind);
    // SignatureKindName gives an empty string for a kind without a name, so its first character is
    // the test. Such a record is still listed, by number alone.
    if (*SignatureKindName(record.m_nKind))
        strKind += std::string(" (") + SignatureKindName(record.m_nKind) + ")";
    return std::to_string(nNumber) + ": " + strKind + ", " +
           PatternText(record.m_nFirstOffset, record.m_abFirstPattern) + ", " +
           PatternText(record.m_nSecondOffset, record.m_abSecondPattern);
}

// What a number on the command line reads as: digits only, in decimal with
// an optional "-" before them or with "0x" in hexadecimal, and its value
// when it fits.
struct NumberText {
    bool m_bNumber = false;
    bool m_bFits = false;
    long long m_nValue = -1;
};

NumberText ReadNumberText(const std::string& strText) {
    // Setting bit 0x20 turns X into x. The length test leaves a bare "0x" to the decimal check,
    // which fails at the x.
    const bool bHex = strText.size() > 2 && strText[0] == '0' && (strText[1] | 0x20) == 'x';
    // A minus counts only in decimal: "-12" is a number, "-0x5" is not.
    const std::size_t nSign = !bHex && strText.rfind('-', 0) == 0 ? 1 : 0;
    const std::size_t nDigits = bHex ? 2 : nSign;
    NumberText number;
    // At least one digit is needed, so an empty text and a lone "-" are refused. Checking the
    // characters apart from the conversion lets a value too large for long long still count as a
    // number, which ParseKind reports differently.
    number.m_bNumber =
        strText.size() > nDigits &&
        strText.find_first_not_of(bHex ? "0123456789abcdefABCDEF" : "0123456789", nDigits) ==
            std::string::npos;
    if (!number.m_bNumber)
        return number;
    const char* pszEnd = strText.c_str() + strText.size();
    // Starts at the minus, which std::from_chars reads itself, but after the 0x, which it does not
    // take. "0x1F" gives 31.
    const auto [pszStop, error] = std::from_chars(strText.c_str() + (bHex ? 2 : 0), pszEnd,
                                                  number.m_nValue, bHex ? 16 : 10);
    number.m_bFits = error == std::errc() && pszStop == pszEnd;
    return number;
}

// A whole number from 0 to nMax, in decimal or with "0x" in hexadecimal.
bool ParseNumber(const std::string& strText, long long nMax, const char* pszWhat, long long& nValue,
                 std::string& strError) {
    const NumberText number = ReadNumberText(strText);
    nValue = number.m_nValue;
    if (number.m_bFits && nValue >= 0 && nValue <= nMax)
        return true;
    strError =
        std::string(pszWhat) + " " + strText + " is not a number from 0 to " + std::to_string(nMax);
    return false;
}

// A kind names a trojan or it does not; every number but those few names
// none, whatever its size or sign.
bool ParseKind(const std::string& strText, std::int32_t& nKind, std::string& strError) {
    const NumberText number = ReadNumberText(strText);
    if (!number.m_bNumber) {
        strError = "kind " + strText + " is not a number: 0, 1, 2 and 4 name trojans";
        return false;
    }
    // The range is tested before the cast, so a large value cannot be narrowed into a kind that
    // has a name. "0x4" is accepted as 4, while "-1" and a number too long for long long go on to
    // the last message.
    if (number.m_bFits && number.m_nValue >= 0 && number.m_nValue < kKindEndMarker &&
        *SignatureKindName(static_cast<std::int32_t>(number.m_nValue))) {
        nKind = static_cast<std::int32_t>(number.m_nValue);
        return true;
    }
    strError = "kind " + strText + " names no trojan: 0, 1, 2 and 4 do";
    return false;
}

// The program reads NIVLOR.SIG for the trojans it removes while running and
// BO2K.SIG for the Back Orifice 2000 check of start-up values, each under
// that name; a file of another name takes every kind.
const char* ProgramFileOfKind(std::int32_t nKind) {
    return nKind == kKindBackOrifice2000 ? kBo2kSignatureFile : kTrojanSignatureFile;
}

bool IsKindOfFile(const std::string& strPath, std::int32_t nKind, std::string& strError) {
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole path is the name.
    const std::string strName = strPath.substr(strPath.rfind('/') + 1);
    const char* pszWanted = ProgramFileOfKind(nKind);
    if ((strName != kTrojanSignatureFile && strName != kBo2kSignatureFile) || strName == pszWanted)
        return true;
    strError = "kind " + std::to_string(nKind) + " (" + SignatureKindName(nKind) + ") belongs in " +
               pszWanted + ", not " + strPath;
    return false;
}

// Adding to a name that is not there would make a new file of a mistyped
// name; making one is asked for with create.
bool Exists(const std::string& strPath, std::string& strError) {
    struct stat st;
    // Errors other than ENOENT count as existing, so the open that follows can report the actual
    // reason.
    if (stat(strPath.c_str(), &st) == 0 || errno != ENOENT)
        return true;
    strError = strPath + " does not exist; \"nivlor-sig create " + strPath +
               "\" makes an empty signature file";
    return false;
}

// The five bytes at nOffset of the sample.
bool ReadPattern(int fdSample, const std::string& strSample, off_t nSize, std::int32_t nOffset,
                 SignaturePattern& abPattern, std::string& strError) {
    // nOffset is widened before the addition, which near kMaxOffset would overflow 32 bits. In a
    // sample of 100 bytes offset 95 is the last that passes, as 95 + 5 is 100.
    if (nSize < static_cast<off_t>(nOffset) + static_cast<off_t>(kPatternSize)) {
        strError = strSample + " is " + std::to_string(nSize) +
                   " bytes long: it has no five bytes at offset " + std::to_string(nOffset);
        return false;
    }
    if (pread(fdSample, abPattern.data(), abPattern.size(), nOffset) ==
        static_cast<ssize_t>(abPattern.size()))
        return true;
    strError = "cannot read " + strSample;
    return false;
}

// Both offsets must be set in record beforehand. The chain stops at the first failure, so strError
// keeps the message of that step.
bool RecordFromSample(const std::string& strSample, SignatureRecord& record,
                      std::string& strError) {
    CFileDescriptor sample;
    struct stat st;
    return OpenRegularFile(strSample, sample, st, strError) &&
           ReadPattern(sample.Get(), strSample, st.st_size, record.m_nFirstOffset,
                       record.m_abFirstPattern, strError) &&
           ReadPattern(sample.Get(), strSample, st.st_size, record.m_nSecondOffset,
                       record.m_abSecondPattern, strError);
}

bool List(const std::vector<std::string>& aArgs, std::ostream& out, std::string& strError) {
    SignatureFileContents contents;
    if (!ReadContents(aArgs[1], contents, strError))
        return false;
    for (std::size_t i = 0; i < contents.m_aRecords.size(); ++i)
        out << RecordLine(i + 1, contents.m_aRecords[i]) << '\n';
    // The notes go to out and the command still succeeds; both can appear for one file.
    if (contents.m_bTruncated)
        out << "note: the file ends inside record " << contents.m_aRecords.size() + 1 << " of the "
            << contents.m_nCount << " it counts\n";
    if (contents.m_aRecords.size() > CSignatureFile::kMaxRecords)
        out << "note: Nivlor reads only the first " << CSignatureFile::kMaxRecords << " records\n";
    return true;
}

bool Add(const std::vector<std::string>& aArgs, std::ostream& out, std::string& strError) {
    const std::string& strPath = aArgs[1];
    SignatureRecord record;
    long long nFirst = 0, nSecond = 0;
    std::vector<SignatureRecord> aRecords;
    // The order matters: IsKindOfFile needs the kind ParseKind stores, and Exists must come before
    // RecordsToRewrite, whose open would fail on a missing file without pointing to create. The
    // arguments are checked before the signature file is opened.
    if (!ParseKind(aArgs[2], record.m_nKind, strError) ||
        !IsKindOfFile(strPath, record.m_nKind, strError) ||
        !ParseNumber(aArgs[4], kMaxOffset, "offset", nFirst, strError) ||
        !ParseNumber(aArgs[5], kMaxOffset, "offset", nSecond, strError) ||
        !Exists(strPath, strError) || !RecordsToRewrite(strPath, aRecords, strError))
        return false;
    // A file that is exactly full has no room for one more, and one written elsewhere may already
    // hold more, hence >= and not ==.
    if (aRecords.size() >= CSignatureFile::kMaxRecords) {
        strError = strPath + " holds " + std::to_string(aRecords.size()) +
                   " records; Nivlor reads only the first " +
                   std::to_string(CSignatureFile::kMaxRecords);
        return false;
    }
    record.m_nFirstOffset = static_cast<std::int32_t>(nFirst);
    record.m_nSecondOffset = static_cast<std::int32_t>(nSecond);
    // Read before the records are written, so a sample that is missing or too short leaves the
    // signature file as it was.
    if (!RecordFromSample(aArgs[3], record, strError))
        return false;
    aRecords.push_back(record);
    if (!Write(strPath, aRecords, strError))
        return false;
    // After the push the size is the new record's own number, the one remove takes.
    out << RecordLine(aRecords.size(), record) << '\n';
    return true;
}

bool Create(const std::vector<std::string>& aArgs, std::ostream& out, std::string& strError) {
    const std::string& strPath = aArgs[1];
    const FileWriteResult result =
        WriteFileAtomically(strPath, FormatSignatureFile({}), ExistingFile::Keep);
    // Tested before the general error, so a file that was kept in place gets a message of its own.
    if (result.m_nErrno == EEXIST) {
        strError = strPath + " exists already";
        return false;
    }
    strError = result.m_strError;
    if (!result.Succeeded())
        return false;
    out << "created " << strPath << ", which holds no records\n";
    return true;
}

bool Remove(const std::vector<std::string>& aArgs, std::ostream& out, std::string& strError) {
    const std::string& strPath = aArgs[1];
    std::vector<SignatureRecord> aRecords;
    long long nNumber = 0;
    if (!ParseNumber(aArgs[2], std::numeric_limits<int>::max(), "record", nNumber, strError) ||
        !RecordsToRewrite(strPath, aRecords, strError))
        return false;
    // ParseNumber lets 0 through, but records count from 1. Refusing it here also keeps nNumber -
    // 1 from going below the first element.
    if (nNumber == 0 || static_cast<std::size_t>(nNumber) > aRecords.size()) {
        strError = strPath + " has no record " + aArgs[2];
        return false;
    }
    // Built before the erase, which destroys the record and moves the later ones down: of three
    // records, removing 2 makes the third number 2.
    const std::string strLine =
        RecordLine(static_cast<std::size_t>(nNumber), aRecords[nNumber - 1]);
    aRecords.erase(aRecords.begin() + (nNumber - 1));
    if (!Write(strPath, aRecords, strError))
        return false;
    out << "removed " << strLine << '\n';
    return true;
}

} // namespace

int RunSigCommand(const std::vector<std::string>& aArgs, std::ostream& out, std::ostream& err) {
    using Command = bool (*)(const std::vector<std::string>&, std::ostream&, std::string&);
    struct CommandForm {
        const char* m_pszName;
        // Counts the command name too, so add with its five operands is 6. The commands index
        // aArgs by fixed positions and rely on this match.
        std::size_t m_nArgs;
        Command m_pRun;
    };
    static const CommandForm kCommands[] = {
        {"list", 2, &List}, {"create", 2, &Create}, {"add", 6, &Add}, {"remove", 3, &Remove}};
    if (aArgs.size() == 1 && (aArgs[0] == "--help" || aArgs[0] == "-h")) {
        out << kUsage;
        return 0;
    }
    for (const CommandForm& command : kCommands) {
        // The count is compared first, so aArgs[0] is not touched when aArgs is empty. A known
        // name with the wrong count finds no match and ends at the usage below.
        if (aArgs.size() != command.m_nArgs || aArgs[0] != command.m_pszName)
            continue;
        std::string strError;
        if (command.m_pRun(aArgs, out, strError))
            return 0;
        err << "nivlor-sig: " << strError << '\n';
        return 1;
    }
    err << kUsage;
    return 1;
}

} // namespace nivlor
