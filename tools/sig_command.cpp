#include "tools/sig_command.h"

#include "disinfect/signature_file.h"
#include "disinfect/signature_format.h"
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
    "       nivlor-sig add FILE KIND SAMPLE OFFSET1 OFFSET2\n"
    "       nivlor-sig remove FILE NUMBER\n"
    "KIND is 0 (NetBus 1.x), 1 (NetBus 2.0 Pro), 2 (Back Orifice) or 4 (Back Orifice 2000);\n"
    "add takes the five bytes at each offset of SAMPLE as the record's patterns.\n";
// Far above the 4 + 49 * 24 bytes the program reads.
constexpr off_t kMaxFileSize = 1 << 20;
constexpr long long kMaxOffset = std::numeric_limits<std::int32_t>::max();

// Opens a regular file for reading, without waiting on a FIFO or a device.
bool OpenRegularFile(const std::string& strPath, CFileDescriptor& file, struct stat& st,
                     std::string& strError) {
    file.Reset(open(strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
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

// The records of a signature file; a missing file has none when bMayBeMissing.
bool ReadContents(const std::string& strPath, bool bMayBeMissing, SignatureFileContents& contents,
                  std::string& strError) {
    contents = {};
    struct stat st;
    if (bMayBeMissing && stat(strPath.c_str(), &st) != 0 && errno == ENOENT)
        return true;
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
    if (!ParseSignatureFile(strBytes, std::numeric_limits<std::size_t>::max(), contents)) {
        strError = strPath + " is shorter than its record count";
        return false;
    }
    return true;
}

// Records are rewritten only from a file that holds them all.
bool RecordsToRewrite(const std::string& strPath, std::vector<SignatureRecord>& aRecords,
                      std::string& strError) {
    SignatureFileContents contents;
    if (!ReadContents(strPath, true, contents, strError))
        return false;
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
    if (*SignatureKindName(record.m_nKind))
        strKind += std::string(" (") + SignatureKindName(record.m_nKind) + ")";
    return std::to_string(nNumber) + ": " + strKind + ", " +
           PatternText(record.m_nFirstOffset, record.m_abFirstPattern) + ", " +
           PatternText(record.m_nSecondOffset, record.m_abSecondPattern);
}

// A whole number from 0 to nMax, in decimal or with "0x" in hexadecimal.
bool ParseNumber(const std::string& strText, long long nMax, const char* pszWhat, long long& nValue,
                 std::string& strError) {
    const bool bHex = strText.size() > 2 && strText[0] == '0' && (strText[1] | 0x20) == 'x';
    const char* pszBegin = strText.c_str() + (bHex ? 2 : 0);
    const char* pszEnd = strText.c_str() + strText.size();
    nValue = -1;
    const auto [pszStop, error] = std::from_chars(pszBegin, pszEnd, nValue, bHex ? 16 : 10);
    if (error == std::errc() && pszStop == pszEnd && pszBegin != pszEnd && nValue >= 0 &&
        nValue <= nMax)
        return true;
    strError =
        std::string(pszWhat) + " " + strText + " is not a number from 0 to " + std::to_string(nMax);
    return false;
}

bool ParseKind(const std::string& strText, std::int32_t& nKind, std::string& strError) {
    long long nValue = 0;
    if (!ParseNumber(strText, kKindEndMarker, "kind", nValue, strError))
        return false;
    nKind = static_cast<std::int32_t>(nValue);
    if (*SignatureKindName(nKind))
        return true;
    strError = "kind " + strText + " names no trojan: 0, 1, 2 and 4 do";
    return false;
}

// The five bytes at nOffset of the sample.
bool ReadPattern(int fdSample, const std::string& strSample, off_t nSize, std::int32_t nOffset,
                 SignaturePattern& abPattern, std::string& strError) {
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
    if (!ReadContents(aArgs[1], false, contents, strError))
        return false;
    for (std::size_t i = 0; i < contents.m_aRecords.size(); ++i)
        out << RecordLine(i + 1, contents.m_aRecords[i]) << '\n';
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
    if (!ParseKind(aArgs[2], record.m_nKind, strError) ||
        !ParseNumber(aArgs[4], kMaxOffset, "offset", nFirst, strError) ||
        !ParseNumber(aArgs[5], kMaxOffset, "offset", nSecond, strError) ||
        !RecordsToRewrite(strPath, aRecords, strError))
        return false;
    if (aRecords.size() >= CSignatureFile::kMaxRecords) {
        strError = strPath + " holds " + std::to_string(aRecords.size()) +
                   " records, as many as Nivlor reads";
        return false;
    }
    record.m_nFirstOffset = static_cast<std::int32_t>(nFirst);
    record.m_nSecondOffset = static_cast<std::int32_t>(nSecond);
    if (!RecordFromSample(aArgs[3], record, strError))
        return false;
    aRecords.push_back(record);
    if (!Write(strPath, aRecords, strError))
        return false;
    out << RecordLine(aRecords.size(), record) << '\n';
    return true;
}

bool Remove(const std::vector<std::string>& aArgs, std::ostream& out, std::string& strError) {
    const std::string& strPath = aArgs[1];
    std::vector<SignatureRecord> aRecords;
    long long nNumber = 0;
    if (!ParseNumber(aArgs[2], std::numeric_limits<int>::max(), "record", nNumber, strError) ||
        !RecordsToRewrite(strPath, aRecords, strError))
        return false;
    if (nNumber == 0 || static_cast<std::size_t>(nNumber) > aRecords.size()) {
        strError = strPath + " has no record " + aArgs[2];
        return false;
    }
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
        std::size_t m_nArgs;
        Command m_pRun;
    };
    static const CommandForm kCommands[] = {
        {"list", 2, &List}, {"add", 6, &Add}, {"remove", 3, &Remove}};
    for (const CommandForm& command : kCommands) {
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
